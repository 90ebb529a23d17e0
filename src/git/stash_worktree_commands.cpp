// The command functions of stashes, worktrees and submodules that hand the
// vault root to their operation.
#include "tarnwick/git/stash_worktree_commands.h"
#include "detail/on_root.h"

namespace tarnwick::git::commands {

using detail::on_root;

// The operation is passed as a function and receives the vault's root as its first argument.
std::expected<std::vector<Stash>, GitError> git_stashes(const std::string& vault,
                                                        const VaultRegistry& registry) {
  return on_root(vault, registry, stashes::stashes);
}

// An absent `staged_only` counts as false, so callers that leave it out get an ordinary stash, the
// one kind for which `include_untracked` matters.
std::expected<RepositoryStatus, GitError> git_create_stash(
    const std::string& vault, const std::optional<std::string>& message, bool include_untracked,
    const std::optional<bool>& staged_only, const VaultRegistry& registry) {
  // The lambda refers to this call's parameters, so it must not be kept beyond the call.
  return on_root(
      vault, registry,
      [&](const std::filesystem::path& root) -> std::expected<RepositoryStatus, GitError> {
        if (!staged_only.value_or(false))
          return stashes::create_stash(root, message, include_untracked);
        // Untracked files are never staged, so the untracked flag has
        // nothing to add to a stash of the staged changes.
        return stashes::create_stash_staged(root, message);
      });
}

std::expected<RepositoryStatus, GitError> git_apply_stash(const std::string& vault,
                                                          const std::string& identifier,
                                                          bool drop_after_apply,
                                                          const VaultRegistry& registry) {
  // Arguments after the operation follow the root in the same order, so they must match the
  // parameters of `apply_stash`.
  return on_root(vault, registry, stashes::apply_stash, identifier, drop_after_apply);
}

// Answers the list as it is after the drop, because the names shift: once "stash@{0}" is gone, the
// former "stash@{1}" carries its name. Names a caller held from before are out of date.
std::expected<std::vector<Stash>, GitError> git_drop_stash(const std::string& vault,
                                                           const std::string& identifier,
                                                           const VaultRegistry& registry) {
  return on_root(vault, registry, stashes::drop_stash, identifier);
}

std::expected<std::vector<Worktree>, GitError> git_worktrees(const std::string& vault,
                                                             const VaultRegistry& registry) {
  return on_root(vault, registry, worktrees::worktrees);
}

// Two roots are needed here, since the destination is looked up in the registry just like the
// vault. It is resolved first, so when both are wrong the destination's error is the one reported.
std::expected<std::vector<Worktree>, GitError> git_add_worktree(const std::string& vault,
                                                                const std::string& destination,
                                                                const std::string& branch,
                                                                bool create_branch,
                                                                const VaultRegistry& registry) {
  auto destination_root = registry.root(destination);
  // The registry reports file system errors, which are turned into the Git error type that this
  // function answers.
  if (!destination_root)
    return std::unexpected(GitError::from_fs(destination_root.error()));
  // A lambda is used because the resolved destination has to go in as the second argument; reading
  // `*destination_root` relies on the check above.
  return on_root(vault, registry, [&](const std::filesystem::path& root) {
    return worktrees::add_worktree(root, *destination_root, branch, create_branch);
  });
}

std::expected<std::vector<Submodule>, GitError> git_submodules(const std::string& vault,
                                                               const VaultRegistry& registry) {
  return on_root(vault, registry, worktrees::submodules);
}

}  // namespace tarnwick::git::commands
