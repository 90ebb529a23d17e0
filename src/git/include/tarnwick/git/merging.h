// The merge machinery's reading of an interrupted operation's prepared commit
// message, shared with the status record.
#pragma once

#include <optional>
#include <string>

#include <git2.h>

namespace tarnwick::git::merging {

// "MERGE_MSG" of the Git folder without its "#" lines, trimmed; else the same
// of "SQUASH_MSG"; nullopt when both give nothing.
std::optional<std::string> prepared_message(git_repository* repository);

}  // namespace tarnwick::git::merging
