// Paths as the vault code compares and shows them: component by component
// (repeated separators and "." components do not count, ".." is compared as
// it stands, letter case counts, links are not followed), and as UTF-8 text
// with invalid bytes replaced by U+FFFD.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/utf8/utf8.h"

namespace tarnwick::fs {

// The path as UTF-8 text, invalid bytes replaced by U+FFFD.
inline std::string lossy_text(const std::filesystem::path& path) {
  return utf8::lossy(path.native());
}

// A path's components without empty and "." ones; an absolute path starts with
// the component "/".
std::vector<std::string> path_components(const std::filesystem::path& path);

// Equality component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The components of `path` after `root` when `root` is a component-wise prefix
// of it (an empty list for the root itself); nullopt otherwise.
std::optional<std::vector<std::string>> components_below(const std::filesystem::path& root,
                                                         const std::filesystem::path& path);

// Components as lossy text joined with "/".
std::string join_lossy(const std::vector<std::string>& components);

}  // namespace tarnwick::fs
