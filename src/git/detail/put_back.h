// The way an interrupted operation is abandoned without losing local work:
// what the operation changed goes back to a commit, and nothing else is
// touched (as `git reset --merge` does).
#pragma once

#include <git2.h>

#include <expected>

#include "tarnwick/git/error.h"

namespace tarnwick::git::detail {

// Every path whose index entry differs from `target`'s tree, conflicted paths
// included, gets the commit's entry back in the index and its content in the
// working tree (a path the commit lacks leaves both). Working-tree edits of
// paths whose index entry equals the commit's, and untracked files, stay.
std::expected<void, GitError> put_back_changed(git_repository* repository,
                                               const git_commit* target);

}  // namespace tarnwick::git::detail
