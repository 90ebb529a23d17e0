// Reading a local path out of a file URI.
#include "detail/file_uri.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "tarnwick/fs/percent_encoding.h"

namespace tarnwick::fs::detail {
namespace {

// Finds the first URI in a clipboard list and turns it into a local path. The steps run in order:
// pick the line, check the scheme, cut off query and fragment, check the host, then decode the
// escapes. Whatever fails a step gives nullopt.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> first_uri(std::string_view list) {
  while (!list.empty()) {
    const auto end = list.find('\n');
    const auto line = trim(list.substr(0, end));
    // Handled apart because npos + 1 wraps to 0, and the loop would read the last line for ever.
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    if (!line.empty() && line.front() != '#')
      return line;
  }
  return std::nullopt;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // tolower is undefined for negative values, hence the casts.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

std::optional<std::filesystem::path> first_local_file(std::string_view uri_list) {
  auto uri = first_uri(uri_list);
  if (!uri || !starts_with_ignoring_case(*uri, "file:"))
    return std::nullopt;
  std::string_view rest = uri->substr(5);
  // Cut before decoding, so an escaped "%3F" remains part of the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos)
      return std::nullopt;
    const auto host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && starts_with_ignoring_case(host, "localhost")))
      return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with("/"))
    return std::nullopt;
  // A bad escape or a NUL byte makes it no path.
  auto decoded = percent_decode(rest, BadEscape::refused);
  if (!decoded || decoded->find('\0') != std::string::npos)
    return std::nullopt;
  return std::filesystem::path(*decoded);
}

}  // namespace tarnwick::fs::detail
