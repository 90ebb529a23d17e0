// Shared steps of the Git operations: propagating libgit2 failures, checking
// the front end's paths, and turning them into literal pathspecs.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "tarnwick/git/error.h"

namespace tarnwick::git::detail {

// Returns the converted libgit2 error from the enclosing function when the
// call fails.
#define TARNWICK_GIT_TRY(call)                                                            \
  do {                                                                                    \
    if (int tarnwick_git_code = (call); tarnwick_git_code < 0)                            \
      return std::unexpected(::tarnwick::git::GitError::from_libgit2(tarnwick_git_code)); \
  } while (false)

// `validate_path` of each path in list order; the first refusal.
std::expected<void, GitError> check_paths(const std::vector<std::string>& paths);

// The paths as libgit2 should see them: components joined with "/", empty
// and "." components (and so a trailing "/") left out.
std::vector<std::string> pathspecs_of(const std::vector<std::string>& paths);

}  // namespace tarnwick::git::detail
