// The worktree steps that listing, adding and removing share: the names of
// the linked worktrees, folder paths as the records show them, and the
// checkout folder of an open repository.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <git2.h>

#include "tarnwick/git/error.h"

namespace tarnwick::git::detail {

// The names of the repository's linked worktrees that are valid UTF-8, in
// libgit2's order.
std::expected<std::vector<std::string>, GitError> worktree_names(git_repository* repository);

// A folder path as lossy UTF-8 text without trailing "/".
std::string folder_text(const char* path);

// The repository's working folder, or its Git folder when it is bare, as
// `folder_text`.
std::string checkout_folder(git_repository* repository);

}  // namespace tarnwick::git::detail
