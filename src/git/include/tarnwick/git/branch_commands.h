// The Git command functions of branches, tags, resets, merges, rebases,
// cherry-picks, reverts and conflicts. Each turns the vault id into the vault
// root through the registry (an FsError becomes a GitError without kind) and
// hands the root to its operation, whose answer it returns unchanged; the
// commands that read an enumeration as text check it before the vault.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/git/branches.h"
#include "tarnwick/git/error.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/git/status.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
// The forward declaration is enough here because the table is only taken by reference; a source
// file that calls its members needs the full definition.
class CommandTable;
}

namespace tarnwick::git::commands {

using branches::Branch;
using branches::Tag;
using merging::ConflictVersions;
using status::RepositoryStatus;
using vault::VaultRegistry;

// Local and remote-tracking branches share one list, told apart by is_remote.
std::expected<std::vector<Branch>, GitError> git_branches(const std::string& vault,
                                                          const VaultRegistry& registry);
// A plain string converts to the optional start_point, so a call with name and start_point swapped
// still compiles.
std::expected<RepositoryStatus, GitError> git_create_branch(
    const std::string& vault, const std::string& name,
    const std::optional<std::string>& start_point, bool checkout, const VaultRegistry& registry);
// The answer is the status and not the branch list, so a caller that shows branches has to ask
// git_branches again.
std::expected<RepositoryStatus, GitError> git_delete_branch(const std::string& vault,
                                                            const std::string& name, bool force,
                                                            const VaultRegistry& registry);
// Both names have the same type; swapped arguments compile and ask for the opposite rename.
std::expected<RepositoryStatus, GitError> git_rename_branch(const std::string& vault,
                                                            const std::string& old_name,
                                                            const std::string& new_name,
                                                            const VaultRegistry& registry);
// The operations below have no force flag: false leads to checkout_branch, true to
// checkout_branch_force. With false, a local change in the way ends in an error and HEAD stays;
// with true, that change may be overwritten.
std::expected<RepositoryStatus, GitError> git_checkout_branch(const std::string& vault,
                                                              const std::string& name, bool force,
                                                              const VaultRegistry& registry);
// HEAD then names a commit and no branch, so commits made afterwards move no branch. There is no
// force parameter, so local changes in the way can't be overridden from here.
std::expected<RepositoryStatus, GitError> git_checkout_detached(const std::string& vault,
                                                                const std::string& reference,
                                                                const VaultRegistry& registry);
// Separate from git_checkout_branch because a remote-tracking branch lies outside refs/heads/, and
// Git attaches HEAD only to branches under that prefix.
std::expected<RepositoryStatus, GitError> git_checkout_remote_branch(const std::string& vault,
                                                                     const std::string& name,
                                                                     const VaultRegistry& registry);

// An empty list is not an error, and it doesn't prove that no tags exist: it is also the answer
// while HEAD leads to no commit.
std::expected<std::vector<Tag>, GitError> git_tags(const std::string& vault,
                                                   const VaultRegistry& registry);
// Message and target are neighbours of one type, so a target given without a message needs
// std::nullopt before it; otherwise the revision is taken as the message. The answer is the whole
// tag list, not the status.
std::expected<std::vector<Tag>, GitError> git_create_tag(const std::string& vault,
                                                         const std::string& name,
                                                         const std::optional<std::string>& message,
                                                         const std::optional<std::string>& target,
                                                         const VaultRegistry& registry);
// Takes the name as Tag::name holds it, v1.0 and not refs/tags/v1.0.
std::expected<std::vector<Tag>, GitError> git_delete_tag(const std::string& vault,
                                                         const std::string& name,
                                                         const VaultRegistry& registry);

// "mode" is "soft", "mixed" or "hard", checked before the vault.
std::expected<RepositoryStatus, GitError> git_reset(const std::string& vault,
                                                    const std::string& reference,
                                                    const std::string& mode,
                                                    const VaultRegistry& registry);
// A value in the answer doesn't prove that a commit was made. While conflicts remain nothing is
// committed and the status shows the operation in progress, to be ended by git_continue_operation
// or git_abort_operation.
std::expected<RepositoryStatus, GitError> git_cherry_pick(const std::string& vault,
                                                          const std::string& reference,
                                                          const VaultRegistry& registry);
// Undoes the commit by adding a new one on top of HEAD, so history stays, unlike with git_reset.
// Conflicts halt it just as they halt git_cherry_pick.
std::expected<RepositoryStatus, GitError> git_revert_commit(const std::string& vault,
                                                            const std::string& reference,
                                                            const VaultRegistry& registry);

// In a Git merge "ours" is the checked-out side and "theirs" is the reference given here.
std::expected<RepositoryStatus, GitError> git_merge(const std::string& vault,
                                                    const std::string& reference,
                                                    const VaultRegistry& registry);
// The reference is the new base. Git replays the branch's commits on it, so they get new ids, and
// in its index the sides turn round: "ours" is the base, "theirs" the commit being replayed.
std::expected<RepositoryStatus, GitError> git_rebase(const std::string& vault,
                                                     const std::string& reference,
                                                     const VaultRegistry& registry);
// No argument says which operation to continue and no handle passes between calls, so that has to
// come from the state kept in the repository.
std::expected<RepositoryStatus, GitError> git_continue_operation(
    const std::string& vault, const std::optional<std::string>& message,
    const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_abort_operation(const std::string& vault,
                                                              const VaultRegistry& registry);
// Answers the versions of one path instead of the status, so a caller can compare them before
// choosing git_resolve_conflict or git_write_resolved_file.
std::expected<ConflictVersions, GitError> git_conflict_versions(const std::string& vault,
                                                                const std::string& path,
                                                                const VaultRegistry& registry);
// "resolution" is "ours", "theirs", "markResolved" or "delete", checked
// before the vault.
std::expected<RepositoryStatus, GitError> git_resolve_conflict(const std::string& vault,
                                                               const std::string& path,
                                                               const std::string& resolution,
                                                               const VaultRegistry& registry);
// For a result that matches neither side, which the fixed words of git_resolve_conflict can't
// express. Path and contents are both strings, so their order matters.
std::expected<RepositoryStatus, GitError> git_write_resolved_file(const std::string& vault,
                                                                  const std::string& path,
                                                                  const std::string& contents,
                                                                  const VaultRegistry& registry);

// Binds the commands above to the command table (all asynchronous).
void register_branch_commands(command::CommandTable& table);

}  // namespace tarnwick::git::commands
