// The Git command functions of the repository, staging and commit commands:
// each turns the vault id into the vault root through the registry (an
// FsError becomes a GitError without kind) and hands the root to its
// operation, whose answer it returns unchanged.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/staging.h"
#include "tarnwick/git/status.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::git::commands {

using status::RepositoryStatus;
using vault::VaultRegistry;
using Paths = std::vector<std::string>;

// False is an ordinary answer; an error means the question couldn't be answered, for instance
// because the vault id wasn't found. Testing the returned object itself is true even when it holds
// false, so read its value.
std::expected<bool, GitError> git_is_repository(const std::string& vault,
                                                const VaultRegistry& registry);
// The commands below answer this same type, so a caller needs no extra status call after one of
// them.
std::expected<RepositoryStatus, GitError> git_status(const std::string& vault,
                                                     const VaultRegistry& registry);
// In a newly made repository HEAD leads to no commit until the first commit is made.
std::expected<RepositoryStatus, GitError> git_initialize(const std::string& vault,
                                                         const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_stage(const std::string& vault, const Paths& paths,
                                                    const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_stage_all(const std::string& vault,
                                                        const VaultRegistry& registry);
// In Git, unstaging changes the index and leaves the working file's contents alone.
std::expected<RepositoryStatus, GitError> git_unstage(const std::string& vault, const Paths& paths,
                                                      const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_unstage_all(const std::string& vault,
                                                          const VaultRegistry& registry);
// Only tracked files have a recorded version to go back to; untracked ones have their own command
// below. Edits that were never staged or committed can't be recovered from Git once overwritten.
std::expected<RepositoryStatus, GitError> git_restore_tracked_changes(
    const std::string& vault, const Paths& paths, const VaultRegistry& registry);
// The Trash is the platform's (the desktop service of the running
// application).
std::expected<RepositoryStatus, GitError> git_remove_untracked_files(const std::string& vault,
                                                                     const Paths& paths,
                                                                     const VaultRegistry& registry,
                                                                     const staging::Trash& trash);
std::expected<RepositoryStatus, GitError> git_append_to_gitignore(const std::string& vault,
                                                                  const Paths& patterns,
                                                                  const VaultRegistry& registry);
// A commit records the index: a file edited again after git_stage goes in as it was when staged.
std::expected<RepositoryStatus, GitError> git_commit_staged(const std::string& vault,
                                                            const std::string& message,
                                                            const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_commit_all(const std::string& vault,
                                                         const std::string& message,
                                                         const VaultRegistry& registry);
// In Git an empty commit has the same tree as its parent, so it records a message without a
// change.
std::expected<RepositoryStatus, GitError> git_commit_empty(const std::string& vault,
                                                           const std::string& message,
                                                           const VaultRegistry& registry);
// The message is optional here, unlike in the other commit commands, and no message is a different
// value from an empty one. Amending replaces the last commit with one of a new id; if the old one
// was already pushed, the branch is then one ahead and one behind its upstream.
std::expected<RepositoryStatus, GitError> git_amend_last_commit(
    const std::string& vault, const std::optional<std::string>& message,
    const VaultRegistry& registry);

// Binds the commands above to the command table (all asynchronous).
void register_git_commands(command::CommandTable& table);

}  // namespace tarnwick::git::commands
