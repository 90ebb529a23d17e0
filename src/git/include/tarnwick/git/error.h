// GitError: the one error record of every Git command, a sentence for people
// and an optional kind, with its conversions from libgit2 errors,
// operating-system errors and FsError.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git {

enum class GitErrorKind {
  not_a_repository,
  missing_commit_identity,
  no_commits_yet,
  bad_revision,
  unmerged_changes,
  branch_already_exists,
  tag_already_exists,
  push_rejected,
  merge_conflict,
  repository_is_locked,
  authentication_failed,
  permission_denied,
  unsafe_repository_ownership,
  remote_connection_error,
  invalid_branch_name,
  branch_not_fully_merged,
  no_upstream_branch,
  force_push_rejected,
  patch_does_not_apply,
  no_stash_found,
};

// The camelCase name that crosses the wire ("notARepository", ...).
std::string_view kind_name(GitErrorKind kind);

struct GitError {
  static constexpr std::string_view json_name = "GitError";

  std::string message;
  std::optional<GitErrorKind> code;

  // A sentence of this system, without kind or with one.
  static GitError plain(std::string message) { return {std::move(message), std::nullopt}; }
  static GitError of_kind(GitErrorKind kind, std::string message) {
    return {std::move(message), kind};
  }

  // The error libgit2 left for this thread after a call returned `code`:
  // its message unchanged, the kind from the code and the error's class.
  static GitError from_libgit2(int code);
  // An operating-system error: its text, "permissionDenied" for EACCES/EPERM.
  static GitError from_io(const std::error_code& error);
  // FsError's display text, no kind.
  static GitError from_fs(const fs::FsError& error);

  // {"code": kind or null, "message": text}
  json::Json to_json() const;

  friend bool operator==(const GitError&, const GitError&) = default;
};

// The kind for a libgit2 error code and error class (class numbers outside
// 1..34 count as no class); nullopt when the pair has none.
std::optional<GitErrorKind> kind_for_libgit2(int code, int error_class);

}  // namespace tarnwick::git
