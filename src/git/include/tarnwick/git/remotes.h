// Bringing the current branch up to other work on a repository that is
// already open: the rebase of the branch's own commits onto a commit.
#pragma once

#include <expected>

#include <git2.h>

#include "tarnwick/git/error.h"

namespace tarnwick::git::remotes {

// Replays the current branch onto `upstream` commit by commit, the identity
// as committer and each commit's own author and message; a step already
// applied upstream is passed over. It stops with success when a step leaves
// conflicts (the rebase stays in progress) and finishes the rebase once every
// step is in.
std::expected<void, GitError> rebase_onto(git_repository* repository,
                                          const git_annotated_commit* upstream);

}  // namespace tarnwick::git::remotes
