// The stash steps that listing, creating, applying and dropping share: the
// list read from an open repository, the lookup of a stash by its name, and
// the message a new stash gets.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <git2.h>

#include "tarnwick/git/error.h"
#include "tarnwick/git/stashes.h"

namespace tarnwick::git::detail {

// The stash list of an open repository, newest first.
std::expected<std::vector<stashes::Stash>, GitError> stash_list(git_repository* repository);

// The place of the listed stash named `identifier`, or "noStashFound".
std::expected<std::size_t, GitError> stash_position(git_repository* repository,
                                                    std::string_view identifier);

// The caller's message trimmed, or the default when it is absent or blank; a
// message holding a NUL is refused, since Git keeps it as C text.
std::expected<std::string, GitError> stash_message(const std::optional<std::string>& message);

}  // namespace tarnwick::git::detail
