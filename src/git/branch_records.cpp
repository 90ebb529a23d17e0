// The branch and tag records, their name order, the name check and the
// resolution of a revision to a commit.
#include "detail/frame.h"
#include "detail/names.h"
#include "detail/text.h"
#include "tarnwick/git/branches.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/unicode/unicode.h"

namespace tarnwick::git::branches {
namespace {

// A missing value becomes an explicit null, so the key is present in the output either way.
json::Json optional_json(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

}  // namespace

json::Json Branch::to_json() const {
  json::Json out = json::Json::object();
  out["name"] = name;
  out["isCurrent"] = is_current;
  out["isRemote"] = is_remote;
  out["upstream"] = optional_json(upstream);
  out["aheadCount"] = ahead_count;
  out["behindCount"] = behind_count;
  out["commitId"] = optional_json(commit_id);
  return out;
}

json::Json Tag::to_json() const {
  json::Json out = json::Json::object();
  out["name"] = name;
  out["commitId"] = optional_json(commit_id);
  out["subject"] = optional_json(subject);
  return out;
}

// The match is exact and case-sensitive: "Hard" or an empty text is an error, and there is no
// default mode.
std::expected<ResetMode, GitError> parse_reset_mode(std::string_view text) {
  if (text == "soft")
    return ResetMode::soft;
  if (text == "mixed")
    return ResetMode::mixed;
  if (text == "hard")
    return ResetMode::hard;
  return std::unexpected(detail::unknown_choice(text, "reset mode"));
}

// Cuts at the first line feed, drops the carriage return of a Windows line ending, then trims.
// "Fix links\r\nDetails" gives "Fix links"; a text without a line feed is taken whole.
std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r'))
    line.remove_suffix(1);
  return std::string(detail::trim(line));
}

// Used for ordering only. Names that differ just in case share a key, so it cannot serve as an
// identity.
std::string name_key(std::string_view name) {
  return unicode::lower(name);
}

std::expected<void, GitError> validate_ref_name(std::string_view name, std::string_view prefix,
                                                std::string_view word) {
  // These are tested apart from the library's check: a NUL would end the C string early and hide
  // what follows it, and a leading dash would no longer be in front once the prefix is added.
  bool valid = !name.empty() && !detail::holds_nul(name) && name.front() != '-';
  if (valid) {
    // No repository is passed in that would show the library to be initialized already, so that is
    // seen to here before the first call into it.
    ensure_library();
    const std::string full = std::string(prefix) + std::string(name);
    int accepted = 0;
    valid = git_reference_name_is_valid(&accepted, full.c_str()) == 0 && accepted != 0;
  }
  if (valid)
    return {};
  // The word does more than fill the message: exactly "branch" selects the branch error kind, and
  // another word gives a bad revision.
  return std::unexpected(GitError::of_kind(
      word == "branch" ? GitErrorKind::invalid_branch_name : GitErrorKind::bad_revision,
      "\u2018" + std::string(name) + "\u2019 is not a valid " + std::string(word) + " name."));
}

std::expected<Commit, GitError> resolve(git_repository* repository, std::string_view revision) {
  // The text goes to libgit2 as a C string, so without this test "main" followed by a NUL and more
  // text would resolve as "main".
  if (detail::holds_nul(revision)) {
    return std::unexpected(
        GitError::of_kind(GitErrorKind::bad_revision, "A revision cannot hold a NUL character."));
  }
  const std::string text(revision);
  git_object* raw = nullptr;
  int code = git_revparse_single(&raw, repository, text.c_str());
  Object named(raw);
  git_object* peeled = nullptr;
  // Peeling turns an annotated tag into its commit. A revision that names a tree or a blob fails
  // here, and both failures leave through the same error below.
  if (code == 0)
    code = git_object_peel(&peeled, named.get(), GIT_OBJECT_COMMIT);
  if (code < 0)
    return std::unexpected(detail::as_bad_revision(code));
  return Commit(reinterpret_cast<git_commit*>(peeled));
}

}  // namespace tarnwick::git::branches
