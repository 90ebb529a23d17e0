// Component-wise path comparison.
#include "tarnwick/fs/path_text.h"

namespace tarnwick::fs {

// Breaks paths into component lists as plain text, and the comparisons here work on those lists
// instead of the raw strings. A leading "/" is a component of its own, so an absolute path never
// equals a relative one. Empty pieces and "." are dropped while ".." stays, and the disk is not
// consulted: "/a//./b/" gives "/", "a", "b".
std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  std::string_view text = path.native();
  if (!text.empty() && text.front() == '/')
    out.emplace_back("/");
  while (!text.empty()) {
    const auto slash = text.find('/');
    const auto piece = text.substr(0, slash);
    if (!piece.empty() && piece != ".")
      out.emplace_back(piece);
    if (slash == std::string_view::npos)
      break;
    text.remove_prefix(slash + 1);
  }
  return out;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a) == path_components(b);
}

std::optional<std::vector<std::string>> components_below(const std::filesystem::path& root,
                                                         const std::filesystem::path& path) {
  const auto root_parts = path_components(root);
  auto parts = path_components(path);
  if (parts.size() < root_parts.size())
    return std::nullopt;
  // Whole components must match, so "/vault2/x" is not below "/vault"; a path equal to the root
  // gives an empty list, not nullopt.
  for (std::size_t i = 0; i < root_parts.size(); ++i)
    if (parts[i] != root_parts[i])
      return std::nullopt;
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()));
  return parts;
}

std::string join_lossy(const std::vector<std::string>& components) {
  std::string out;
  for (const auto& component : components) {
    if (!out.empty())
      out += '/';
    out += utf8::lossy(component);
  }
  return out;
}

}  // namespace tarnwick::fs
