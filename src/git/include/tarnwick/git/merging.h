// Merges and rebases, and whatever Git operation a repository is in the
// middle of (merge, rebase, cherry-pick, revert, bisect): finishing it
// ("continue"), abandoning it ("abort"), and resolving its conflicts one file
// at a time.
//
// A merge or rebase that stops at conflicts answers the status that shows
// them, not an error. Local work survives: libgit2 refuses to start over
// changes the operation would overwrite, an abort puts back only what the
// operation changed, and resolutions never write through a link out of the
// vault.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <git2.h>

#include "tarnwick/git/error.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/status.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::merging {

using status::RepositoryStatus;

inline constexpr std::string_view kDefaultMergeMessage = "Merge";
inline constexpr std::string_view kDefaultContinueMessage = "Continue";

enum class ConflictResolution { ours, theirs, mark_resolved, remove };

// "ours", "theirs", "markResolved" or "delete" exactly; anything else is
// refused with "‘{}’ is not a conflict resolution Tarnwick knows.".
std::expected<ConflictResolution, GitError> parse_conflict_resolution(std::string_view text);

struct ConflictVersions {
  static constexpr std::string_view json_name = "ConflictVersions";

  std::string path;
  std::optional<std::string> base;
  std::optional<std::string> current;
  std::optional<std::string> incoming;
  std::optional<std::string> working_copy;

  // {"path", "base", "current", "incoming", "workingCopy"}
  json::Json to_json() const;
  friend bool operator==(const ConflictVersions&, const ConflictVersions&) = default;
};

// "MERGE_MSG" of the Git folder without its "#" lines, trimmed; else the same
// of "SQUASH_MSG"; nullopt when both give nothing.
std::optional<std::string> prepared_message(git_repository* repository);

// What `name` names as an annotated commit: a short reference name as Git
// reads it (branch, origin/main, tag), else a revision peeled to a commit
// ("badRevision" when it is neither).
std::expected<AnnotatedCommit, GitError> annotated(git_repository* repository,
                                                   std::string_view name);

// Merges the annotated commit into HEAD: nothing when it is contained, a
// fast-forward when possible, else a merge commit (parents HEAD, then the
// merged commit) with the prepared message or "Merge '{label}'", or a stop at
// conflicts with the merge in progress.
std::expected<RepositoryStatus, GitError> merge_annotated(git_repository* repository,
                                                          const git_annotated_commit* commit,
                                                          std::string_view label);

// As `merge_annotated` where the histories allow a fast-forward; otherwise
// "This branch and the remote have both moved on, so it cannot be
// fast-forwarded." and nothing changes.
std::expected<RepositoryStatus, GitError> fast_forward_only(git_repository* repository,
                                                            const git_annotated_commit* commit);

// Safe checkout of the commit's tree, then the branch HEAD names moves to it
// (reflog "fast-forward").
std::expected<void, GitError> fast_forward(git_repository* repository, const git_oid& id);

// The commits "MERGE_HEAD" names, in file order. A missing, unreadable or
// empty file, or a line that names no commit, is refused: a merge is never
// committed with fewer parents than it has.
std::expected<std::vector<Commit>, GitError> merge_heads(git_repository* repository);

// Commits the index as the merge: the identity as author and committer,
// parents HEAD then `merge_heads`; then clears the operation's state.
std::expected<void, GitError> commit_merge(git_repository* repository, const std::string& message);

// The commit "CHERRY_PICK_HEAD" names, if it can be read.
std::optional<Commit> picked_commit(git_repository* repository);

// Commits the index as one step of a cherry-pick or revert on top of HEAD,
// with `author` (the committer when none), then clears the operation's state.
std::expected<void, GitError> commit_sequence_step(git_repository* repository,
                                                   const std::string& message,
                                                   const git_signature* author);

// Commits the stopped step of the rebase in progress and goes on until the
// next stop at conflicts or the end.
std::expected<void, GitError> continue_rebase(git_repository* repository);

// Returns to where the bisect began and removes its references and files.
std::expected<void, GitError> abort_bisect(git_repository* repository);

std::expected<RepositoryStatus, GitError> merge(const std::filesystem::path& root,
                                                const std::string& name);
std::expected<RepositoryStatus, GitError> rebase(const std::filesystem::path& root,
                                                 const std::string& name);
std::expected<RepositoryStatus, GitError> continue_operation(
    const std::filesystem::path& root, const std::optional<std::string>& message);
std::expected<RepositoryStatus, GitError> abort_operation(const std::filesystem::path& root);
std::expected<ConflictVersions, GitError> conflict_versions(const std::filesystem::path& root,
                                                            const std::string& path);
std::expected<RepositoryStatus, GitError> resolve_conflict(const std::filesystem::path& root,
                                                           const std::string& path,
                                                           ConflictResolution resolution);
std::expected<RepositoryStatus, GitError> write_resolved_file(const std::filesystem::path& root,
                                                              const std::string& path,
                                                              const std::string& contents);

}  // namespace tarnwick::git::merging
