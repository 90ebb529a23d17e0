// The checkouts and submodules of a vault's repository: the vault's own
// working folder and its linked worktrees, a new linked worktree in the empty
// folder of another vault, and the submodules with what each has checked out.
//
// Worktree paths are absolute folder paths as the system spells them, not
// vault-relative; submodule paths are paths inside the repository.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::worktrees {

struct Worktree {
  static constexpr std::string_view json_name = "Worktree";

  std::string path;  // without a trailing "/"
  std::optional<std::string> branch;
  std::string commit_id;  // empty when HEAD leads to no commit
  bool is_primary = false;
  bool is_missing = false;
  bool is_locked = false;

  // {"path", "branch", "commitId", "isPrimary", "isMissing", "isLocked"}
  json::Json to_json() const;
  friend bool operator==(const Worktree&, const Worktree&) = default;
};

struct Submodule {
  static constexpr std::string_view json_name = "Submodule";

  std::string path;
  std::optional<std::string> commit_id;          // what the superproject's index records
  std::optional<std::string> described_version;  // 7 digits of the checked-out commit
  bool is_initialized = false;
  bool has_uncommitted_changes = false;

  // {"path", "commitId", "describedVersion", "isInitialized",
  // "hasUncommittedChanges"}
  json::Json to_json() const;
  friend bool operator==(const Submodule&, const Submodule&) = default;
};

// The vault's own checkout first, then the other checkouts of the repository.
// A worktree that cannot be looked up is left out; unreadable HEADs leave
// fields empty.
std::expected<std::vector<Worktree>, GitError> worktrees(const std::filesystem::path& root);

// The submodules in libgit2's order; unreadable submodule repositories leave
// fields empty.
std::expected<std::vector<Submodule>, GitError> submodules(const std::filesystem::path& root);

// Whether two folder paths name the same place: each is resolved through the
// file system where it can be (links, "." and ".."), and the components are
// compared. A path holding a NUL names no place.
bool same_place(const std::filesystem::path& a, const std::filesystem::path& b);

// Adds a linked worktree of the repository at `vault_root` in the empty folder
// `destination_root`, checked out on the local branch `branch` (created at
// HEAD first with `create_branch`), and answers the checkouts. The folder
// itself is never removed or made anew, so a watcher on it keeps working.
std::expected<std::vector<Worktree>, GitError> add_worktree(
    const std::filesystem::path& vault_root, const std::filesystem::path& destination_root,
    std::string_view branch, bool create_branch);

}  // namespace tarnwick::git::worktrees
