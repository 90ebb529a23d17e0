// Shared steps of the Git operations: propagating libgit2 failures, checking
// the front end's paths, and turning them into literal pathspecs.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "tarnwick/errors/try.h"
#include "tarnwick/git/error.h"

namespace tarnwick::git::detail {

// A libgit2 call's outcome as a value: nothing, or the converted error of a
// negative code.
inline std::expected<void, GitError> libgit2_result(int code) {
  if (code < 0)
    return std::unexpected(GitError::from_libgit2(code));
  return {};
}

// Returns the converted libgit2 error from the enclosing function when the
// call fails.
#define TARNWICK_GIT_TRY(call) TARNWICK_TRY(::tarnwick::git::detail::libgit2_result(call))

// `validate_path` of each path in list order; the first refusal.
std::expected<void, GitError> check_paths(const std::vector<std::string>& paths);

// The paths as libgit2 should see them: components joined with "/", empty
// and "." components (and so a trailing "/") left out.
std::vector<std::string> pathspecs_of(const std::vector<std::string>& paths);

}  // namespace tarnwick::git::detail
