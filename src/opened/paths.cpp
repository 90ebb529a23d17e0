// Extensions and file URLs.
#include <cctype>

#include "tarnwick/fs/percent_encoding.h"
#include "tarnwick/opened/opened.h"
#include "tarnwick/utf8/utf8.h"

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
  if (!extension || !utf8::is_valid(*extension))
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
  // No escape spans a "/", so decoding the whole path decodes each segment.
  // A bad escape stands for itself; a NUL byte cannot be part of a file name.
  const std::string path = *fs::percent_decode(rest, fs::BadEscape::kept);
  if (path.find('\0') != std::string::npos)
    return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace tarnwick::opened
