// Object ids as text and the enumeration refusal.
#include "detail/names.h"

namespace tarnwick::git::detail {

std::string oid_text(const git_oid& id) {
  char buffer[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buffer, sizeof buffer, &id);
  return buffer;
}

GitError as_bad_revision(int code) {
  GitError error = GitError::from_libgit2(code);
  error.code = GitErrorKind::bad_revision;
  return error;
}

std::expected<Reference, GitError> lookup_branch(git_repository* repository,
                                                 const std::string& name, git_branch_t type) {
  if (holds_nul(name)) {
    return std::unexpected(GitError::of_kind(
        GitErrorKind::bad_revision, "\u2018" + name + "\u2019 is not a valid branch name."));
  }
  git_reference* raw = nullptr;
  if (int code = git_branch_lookup(&raw, repository, name.c_str(), type); code < 0)
    return std::unexpected(as_bad_revision(code));
  return Reference(raw);
}

GitError unknown_choice(std::string_view text, std::string_view enumeration) {
  return GitError::plain("\u2018" + std::string(text) + "\u2019 is not a " +
                         std::string(enumeration) + " Tarnwick knows.");
}

}  // namespace tarnwick::git::detail
