// Branches and tags of a vault's repository: the sorted lists, creating,
// renaming, deleting and checking out branches, creating and deleting tags,
// moving the branch with a reset, and applying or reverting single commits.
//
// Every operation that takes a vault root opens the repository there, drops
// it before answering, and answers the status (or the list) read after its
// work. Checkouts never overwrite local changes unless they are asked to by
// force; names and revisions holding a NUL are refused before libgit2, which
// would read them only up to it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/status.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::branches {

using status::RepositoryStatus;

inline constexpr std::string_view kBranchPrefix = "refs/heads/";
inline constexpr std::string_view kTagPrefix = "refs/tags/";

struct Branch {
  static constexpr std::string_view json_name = "Branch";

  std::string name;  // main, or origin/main for a remote-tracking branch
  bool is_current = false;
  bool is_remote = false;
  std::optional<std::string> upstream;
  std::uint64_t ahead_count = 0;
  std::uint64_t behind_count = 0;
  std::optional<std::string> commit_id;

  // {"name", "isCurrent", "isRemote", "upstream", "aheadCount",
  // "behindCount", "commitId"}
  json::Json to_json() const;
  friend bool operator==(const Branch&, const Branch&) = default;
};

struct Tag {
  static constexpr std::string_view json_name = "Tag";

  std::string name;  // without "refs/tags/"
  std::optional<std::string> commit_id;
  std::optional<std::string> subject;

  // {"name", "commitId", "subject"}
  json::Json to_json() const;
  friend bool operator==(const Tag&, const Tag&) = default;
};

enum class ResetMode { soft, mixed, hard };

// "soft", "mixed" or "hard" exactly; anything else is refused with
// "‘{}’ is not a reset mode Tarnwick knows." and no kind.
std::expected<ResetMode, GitError> parse_reset_mode(std::string_view text);

// The text up to its first "\n" (a "\r" before it dropped), trimmed.
std::string first_line(std::string_view text);

// The order key of a branch or tag name: its full Unicode lower-case mapping,
// compared as bytes.
std::string name_key(std::string_view name);

// Accepts a name that is not empty, holds no NUL, does not begin with "-"
// and makes a valid reference name after `prefix`; otherwise "‘{}’ is not a
// valid {} name." with "invalidBranchName" for the word "branch" and
// "badRevision" for any other.
std::expected<void, GitError> validate_ref_name(std::string_view name, std::string_view prefix,
                                                std::string_view word);

// The commit a revision names (branch, tag, id, HEAD~2, ...); "badRevision"
// with libgit2's message when it names none.
std::expected<Commit, GitError> resolve(git_repository* repository, std::string_view revision);

// Checks the tree of `reference_name` (a full name, refs/heads/...) out into
// the index and working tree, then points HEAD at it. Without `force` a local
// change in the way makes libgit2 refuse ("mergeConflict") and nothing moves.
std::expected<void, GitError> switch_to(git_repository* repository,
                                        const std::string& reference_name, bool force = false);

// Commits the index of a cherry-pick or revert with `message` (as given) and
// `author` (the committer when none), on top of HEAD, and clears the
// operation's state; while conflicts remain it commits nothing and answers
// the status with the operation in progress.
std::expected<RepositoryStatus, GitError> finish_sequence(git_repository* repository,
                                                          const std::string& message,
                                                          const git_signature* author);

std::expected<std::vector<Branch>, GitError> branches(const std::filesystem::path& root);
std::expected<RepositoryStatus, GitError> create_branch(
    const std::filesystem::path& root, const std::string& name,
    const std::optional<std::string>& start_point, bool checkout);
std::expected<RepositoryStatus, GitError> delete_branch(const std::filesystem::path& root,
                                                        const std::string& name, bool force);
std::expected<RepositoryStatus, GitError> rename_branch(const std::filesystem::path& root,
                                                        const std::string& old_name,
                                                        const std::string& new_name);
std::expected<RepositoryStatus, GitError> checkout_branch(const std::filesystem::path& root,
                                                          const std::string& name);
std::expected<RepositoryStatus, GitError> checkout_branch_force(const std::filesystem::path& root,
                                                                const std::string& name);
std::expected<RepositoryStatus, GitError> checkout_detached(const std::filesystem::path& root,
                                                            const std::string& reference);
std::expected<RepositoryStatus, GitError> checkout_remote_branch(const std::filesystem::path& root,
                                                                 const std::string& name);

// Empty while HEAD leads to no commit.
std::expected<std::vector<Tag>, GitError> tags(const std::filesystem::path& root);
std::expected<std::vector<Tag>, GitError> create_tag(const std::filesystem::path& root,
                                                     const std::string& name,
                                                     const std::optional<std::string>& message,
                                                     const std::optional<std::string>& target);
std::expected<std::vector<Tag>, GitError> delete_tag(const std::filesystem::path& root,
                                                     const std::string& name);

std::expected<RepositoryStatus, GitError> reset(const std::filesystem::path& root,
                                                const std::string& reference, ResetMode mode);
std::expected<RepositoryStatus, GitError> cherry_pick(const std::filesystem::path& root,
                                                      const std::string& reference);
std::expected<RepositoryStatus, GitError> revert_commit(const std::filesystem::path& root,
                                                        const std::string& reference);

}  // namespace tarnwick::git::branches
