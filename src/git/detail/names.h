// Small steps shared by the branch and merge code: object ids as text, the
// NUL check of names and revisions before they reach libgit2 (which reads C
// strings and would stop at a NUL), and the refusal of an enumeration text.
#pragma once

#include <git2.h>

#include <expected>
#include <string>
#include <string_view>

#include "tarnwick/git/error.h"
#include "tarnwick/git/handles.h"

namespace tarnwick::git::detail {

// The 40 lower-case hexadecimal digits of the id.
std::string oid_text(const git_oid& id);

inline bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The libgit2 failure `code` with the kind "badRevision", whatever its own.
GitError as_bad_revision(int code);

// The branch of that name and type; a name holding a NUL, or libgit2's
// failure to find it, as "badRevision".
std::expected<Reference, GitError> lookup_branch(git_repository* repository,
                                                 const std::string& name, git_branch_t type);

// "‘{text}’ is not a {enumeration} Tarnwick knows." without kind.
GitError unknown_choice(std::string_view text, std::string_view enumeration);

}  // namespace tarnwick::git::detail
