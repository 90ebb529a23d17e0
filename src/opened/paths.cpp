// Extensions and file URLs.
#include <cctype>

#include "tarnwick/fs/path_text.h"
#include "tarnwick/opened/opened.h"

namespace tarnwick::opened {

std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text.back() == '/')
    return std::nullopt;
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..")
    return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> folded_extension(const std::filesystem::path& path) {
  auto extension = extension_of(path);
  if (!extension || !fs::is_valid_utf8(*extension))
    return std::nullopt;
  for (char& c : *extension)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

bool is_markdown_path(const std::filesystem::path& path) {
  const auto extension = folded_extension(path);
  return extension && (*extension == "md" || *extension == "txt" || *extension == "mkd" ||
                       *extension == "mdown" || *extension == "markdown");
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> path_from_file_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos)
    return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // Query and fragment are not part of the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost")
      return std::nullopt;
    if (slash == std::string_view::npos)
      return std::nullopt;
    rest = rest.substr(slash);
  }
  if (!rest.starts_with("/"))
    return std::nullopt;  // no hierarchical path
  std::string path;
  std::size_t start = 1;
  for (;;) {
    const auto end = rest.find('/', start);
    path += '/';
    path += percent_decode(rest.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  // A NUL byte cannot be part of a file name.
  if (path.find('\0') != std::string::npos)
    return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace tarnwick::opened
