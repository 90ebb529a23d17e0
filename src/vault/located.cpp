// Resolving a vault id and path to the held root and the path's components.
#include "tarnwick/vault/located.h"

#include "tarnwick/fs/path_text.h"
#include "tarnwick/vault/path_guard.h"

namespace tarnwick::vault {

// Turns a vault id and an optional path below it into an opened root, the target path and the
// target's components. Control runs from locate, which looks the id up, to locate_in, which has
// resolve_components check the path and then opens the root; the first error on the way is
// returned as it came.
std::string Located::relative() const {
  return fs::join_lossy(components);
}

std::expected<Resolved, fs::FsError> resolve_components(const std::filesystem::path& root,
                                                        std::string_view relative) {
  auto target = resolve_in_vault(root, relative);
  if (!target)
    return std::unexpected(std::move(target.error()));
  auto components = fs::components_below(root, *target).value_or(std::vector<std::string>{});
  return Resolved{std::move(*target), std::move(components)};
}

std::expected<Located, fs::FsError> locate_in(const std::filesystem::path& root,
                                              const std::optional<std::string_view>& relative) {
  // Without a path the target is the root itself and the component list stays empty.
  Resolved resolved{root, {}};
  if (relative) {
    auto found = resolve_components(root, *relative);
    if (!found)
      return std::unexpected(std::move(found.error()));
    resolved = std::move(*found);
  }
  // Opened last, so a refused path returns before the root is opened.
  auto held = fs::VaultRoot::open(root);
  if (!held)
    return std::unexpected(std::move(held.error()));
  return Located{std::move(*held), std::move(resolved.target), std::move(resolved.components)};
}

std::expected<Located, fs::FsError> locate(const VaultRegistry& registry, std::string_view id,
                                           const std::optional<std::string_view>& relative) {
  auto root = registry.root(id);
  if (!root)
    return std::unexpected(std::move(root.error()));
  return locate_in(*root, relative);
}

}  // namespace tarnwick::vault
