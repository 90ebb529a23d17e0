// Writing the index so that no working-tree change hides behind it.
#pragma once

#include <git2.h>

#include <expected>

#include "tarnwick/git/error.h"

namespace tarnwick::git::detail {

// Writes `index` (the repository's own) to disk without hiding working-tree
// changes from the git command line. git as commonly built compares file times
// in whole seconds: a file rewritten in the same second as its entry was
// recorded, with the same size, looks unchanged to it, and only the index
// file's own time (no older than the entry) makes it look again. libgit2
// compares nanoseconds and so does not mark such entries when it rewrites the
// index with a newer time. Before writing, each entry recorded in or after the
// second of the index file's last write whose working file no longer hashes to
// the entry's blob gets a zero size, as git does, so every later status reads
// the file's content.
std::expected<void, GitError> write_index(git_repository* repository, git_index* index);

}  // namespace tarnwick::git::detail
