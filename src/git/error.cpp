// GitError: kind names, the libgit2 code-and-class table, and the conversions.
#include "tarnwick/git/error.h"

#include <cerrno>

#include <git2.h>

#include "tarnwick/errors/os_error.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git {

// Builds GitError values from libgit2, system and file system failures and writes them as JSON.
// from_libgit2 hands the return code and the class of libgit2's last error to kind_for_libgit2,
// and to_json later names the resulting kind through kind_name. These names are what readers of
// the JSON see, so changing one changes that output. The switch has no default, and a value
// outside the enumeration gives an empty name.
std::string_view kind_name(GitErrorKind kind) {
  switch (kind) {
    case GitErrorKind::not_a_repository:
      return "notARepository";
    case GitErrorKind::missing_commit_identity:
      return "missingCommitIdentity";
    case GitErrorKind::no_commits_yet:
      return "noCommitsYet";
    case GitErrorKind::bad_revision:
      return "badRevision";
    case GitErrorKind::unmerged_changes:
      return "unmergedChanges";
    case GitErrorKind::branch_already_exists:
      return "branchAlreadyExists";
    case GitErrorKind::tag_already_exists:
      return "tagAlreadyExists";
    case GitErrorKind::push_rejected:
      return "pushRejected";
    case GitErrorKind::merge_conflict:
      return "mergeConflict";
    case GitErrorKind::repository_is_locked:
      return "repositoryIsLocked";
    case GitErrorKind::authentication_failed:
      return "authenticationFailed";
    case GitErrorKind::permission_denied:
      return "permissionDenied";
    case GitErrorKind::unsafe_repository_ownership:
      return "unsafeRepositoryOwnership";
    case GitErrorKind::remote_connection_error:
      return "remoteConnectionError";
    case GitErrorKind::invalid_branch_name:
      return "invalidBranchName";
    case GitErrorKind::branch_not_fully_merged:
      return "branchNotFullyMerged";
    case GitErrorKind::no_upstream_branch:
      return "noUpstreamBranch";
    case GitErrorKind::force_push_rejected:
      return "forcePushRejected";
    case GitErrorKind::patch_does_not_apply:
      return "patchDoesNotApply";
    case GitErrorKind::no_stash_found:
      return "noStashFound";
  }
  return "";
}

// The code decides first and the class is the fallback. (-3, 4) gives bad_revision at once; (-3,
// 12) matches no case inside the switch, leaves it and becomes remote_connection_error; (-1, 0)
// gives nullopt.
std::optional<GitErrorKind> kind_for_libgit2(int code, int error_class) {
  // libgit2's class numbers; anything outside its range counts as no class.
  constexpr int kReference = 4, kRepository = 6, kNet = 12, kTag = 13, kSsh = 23;
  if (error_class < 1 || error_class > 34)
    error_class = 0;

  switch (code) {
    case -3:  // GIT_ENOTFOUND
      if (error_class == kReference)
        return GitErrorKind::bad_revision;
      if (error_class == kRepository)
        return GitErrorKind::not_a_repository;
      break;
    // The class tells what exists already: a reference is reported as a branch, a tag as a tag.
    case -4:  // GIT_EEXISTS
      if (error_class == kReference)
        return GitErrorKind::branch_already_exists;
      if (error_class == kTag)
        return GitErrorKind::tag_already_exists;
      break;
    case -9:
      return GitErrorKind::no_commits_yet;  // GIT_EUNBORNBRANCH
    case -10:
      return GitErrorKind::unmerged_changes;  // GIT_EUNMERGED
    case -11:
      return GitErrorKind::push_rejected;  // GIT_ENONFASTFORWARD
    case -12:
      return GitErrorKind::bad_revision;  // GIT_EINVALIDSPEC
    case -13:
      return GitErrorKind::merge_conflict;  // GIT_ECONFLICT
    case -14:
      return GitErrorKind::repository_is_locked;  // GIT_ELOCKED
    case -16:                                     // GIT_EAUTH
    case -17:                                     // GIT_ECERTIFICATE
      return GitErrorKind::authentication_failed;
    case -23:
      return GitErrorKind::permission_denied;  // GIT_EDIRECTORY
    case -36:
      return GitErrorKind::unsafe_repository_ownership;  // GIT_EOWNER
    default:
      break;
  }
  if (error_class == kNet)
    return GitErrorKind::remote_connection_error;
  if (error_class == kSsh)
    return GitErrorKind::authentication_failed;
  return std::nullopt;
}

// Call this straight after the failing call: libgit2 keeps one last error per thread, and a later
// call may replace it. The message belongs to libgit2, so its text is copied here.
GitError GitError::from_libgit2(int code) {
  const git_error* last = git_error_last();
  if (last == nullptr || last->message == nullptr)
    return {"an unknown git error occurred", kind_for_libgit2(code, 0)};
  return {utf8::lossy(last->message), kind_for_libgit2(code, last->klass)};
}

GitError GitError::from_io(const std::error_code& error) {
  std::string text = errors::error_code_text(error);
  // Comparing with std::errc matches by meaning, so EACCES and EPERM both count as denied.
  bool denied =
      error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
  if (denied)
    return of_kind(GitErrorKind::permission_denied, std::move(text));
  return plain(std::move(text));
}

// Only the displayed text is carried over; unlike from_io, no kind is chosen from the cause.
GitError GitError::from_fs(const fs::FsError& error) {
  return plain(error.display());
}

json::Json GitError::to_json() const {
  json::Json out = json::Json::object();
  // The key is present even without a kind, with null as its value, so readers can rely on finding
  // it.
  out["code"] = code ? json::Json(std::string(kind_name(*code))) : json::Json(nullptr);
  out["message"] = message;
  return out;
}

}  // namespace tarnwick::git
