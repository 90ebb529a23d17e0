// Opening a checkout of the vault's repository as a vault of its own.
#include <algorithm>

#include "detail/on_root.h"
#include "tarnwick/git/stash_worktree_commands.h"

namespace tarnwick::git::commands {

std::expected<VaultHandle, GitError> git_worktree_handle(const std::string& vault,
                                                         const std::string& path,
                                                         VaultRegistry& registry) {
  return detail::on_root(
      vault, registry,
      [&](const std::filesystem::path& root) -> std::expected<VaultHandle, GitError> {
        auto listed = worktrees::worktrees(root);
        if (!listed)
          return std::unexpected(std::move(listed.error()));
        // The path exactly as listed: no normalisation on either side.
        if (std::ranges::none_of(*listed,
                                 [&](const Worktree& entry) { return entry.path == path; }))
          return std::unexpected(
              GitError::plain("That folder is not a worktree of this repository."));
        auto handle = registry.register_root(path);
        if (!handle)
          return std::unexpected(GitError::from_fs(handle.error()));
        return std::move(*handle);
      });
}

}  // namespace tarnwick::git::commands
