// The Git command functions of stashes, worktrees and submodules. Each turns
// the vault id into the vault root through the registry (an FsError becomes a
// GitError without kind); the listing and stash functions hand the root to
// their operation, the others do their work here and answer the fresh list.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/stashes.h"
#include "tarnwick/git/status.h"
#include "tarnwick/git/worktrees.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::git::commands {

using stashes::Stash;
using status::RepositoryStatus;
using vault::VaultHandle;
using vault::VaultRegistry;
using worktrees::Submodule;
using worktrees::Worktree;

std::expected<std::vector<Stash>, GitError> git_stashes(const std::string& vault,
                                                        const VaultRegistry& registry);
// Without `staged_only` (absent counts as false) an ordinary stash; with it a
// stash of the staged changes alone, which cannot take untracked files.
std::expected<RepositoryStatus, GitError> git_create_stash(
    const std::string& vault, const std::optional<std::string>& message, bool include_untracked,
    const std::optional<bool>& staged_only, const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_apply_stash(const std::string& vault,
                                                          const std::string& identifier,
                                                          bool drop_after_apply,
                                                          const VaultRegistry& registry);
std::expected<std::vector<Stash>, GitError> git_drop_stash(const std::string& vault,
                                                           const std::string& identifier,
                                                           const VaultRegistry& registry);

std::expected<std::vector<Worktree>, GitError> git_worktrees(const std::string& vault,
                                                             const VaultRegistry& registry);
// `destination` is the id of the vault whose empty root folder receives the
// checkout.
std::expected<std::vector<Worktree>, GitError> git_add_worktree(const std::string& vault,
                                                                const std::string& destination,
                                                                const std::string& branch,
                                                                bool create_branch,
                                                                const VaultRegistry& registry);
// Removes the linked worktree at that folder, its folder included. Without
// `force` a checkout holding work that is not committed, or one that cannot
// be read, is refused, and libgit2 refuses a locked one.
std::expected<std::vector<Worktree>, GitError> git_remove_worktree(const std::string& vault,
                                                                   const std::string& path,
                                                                   bool force,
                                                                   const VaultRegistry& registry);
// Registers the checkout whose listed path is exactly `path` as a vault.
std::expected<VaultHandle, GitError> git_worktree_handle(const std::string& vault,
                                                         const std::string& path,
                                                         VaultRegistry& registry);

std::expected<std::vector<Submodule>, GitError> git_submodules(const std::string& vault,
                                                               const VaultRegistry& registry);
// Initialises and updates the submodule at `path`, or every submodule.
std::expected<std::vector<Submodule>, GitError> git_update_submodules(
    const std::string& vault, const std::optional<std::string>& path,
    const VaultRegistry& registry);

// Binds the ten commands above to the command table (all asynchronous).
void register_stash_worktree_commands(command::CommandTable& table);

}  // namespace tarnwick::git::commands
