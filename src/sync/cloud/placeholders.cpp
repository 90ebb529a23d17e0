// Notes that are present only as a cloud service's placeholder: for a file
// named N the service keeps the hidden file ".N.icloud" beside it until N
// is downloaded.
#include <sys/stat.h>

#include <algorithm>

#include "tarnwick/sync/cloud/environment.h"
#include "tarnwick/utf8/utf8.h"
#include "tarnwick/vault/path_guard.h"

namespace tarnwick::sync::environment {
namespace {

// ".icloud" itself is one: it begins with "." and ends with ".icloud".
bool is_placeholder_name(std::string_view name) {
  return name.starts_with('.') && name.ends_with(".icloud");
}

// The vault-relative path of the placeholder that would stand for the note at
// `relative`, or nullopt when that path is not one to examine.
std::optional<std::string> placeholder_path(std::string_view relative) {
  if (relative.empty() || relative.front() == '/')
    return std::nullopt;
  std::vector<std::string_view> components;
  for (std::size_t begin = 0; begin <= relative.size();) {
    const auto end = std::min(relative.find('/', begin), relative.size());
    const auto component = relative.substr(begin, end - begin);
    if (component == "..")
      return std::nullopt;
    if (!component.empty() && component != ".")
      components.push_back(component);
    begin = end + 1;
  }
  if (components.empty())
    return std::nullopt;
  const std::string_view name = components.back();
  if (!utf8::is_valid(name) || is_placeholder_name(name))
    return std::nullopt;
  std::string path;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    path += components[i];
    path += '/';
  }
  return path + "." + std::string(name) + ".icloud";
}

bool exists_following_links(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

PlaceholderReport placeholder_report(const std::filesystem::path& root,
                                     const std::vector<std::string>& relative_paths) {
  PlaceholderReport report;
  report.checked = relative_paths.size();
  for (const auto& relative : relative_paths) {
    const auto placeholder = placeholder_path(relative);
    if (!placeholder)
      continue;
    // Through the path guard, so that no link makes the report probe for
    // files outside the vault.
    const auto resolved = vault::resolve_in_vault(root, *placeholder);
    if (!resolved || !exists_following_links(*resolved))
      continue;
    ++report.placeholders;
    if (report.examples.size() < PlaceholderReport::kMaxExamples)
      report.examples.push_back(relative);
  }
  return report;
}

}  // namespace tarnwick::sync::environment
