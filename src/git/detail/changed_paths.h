// The paths a status must read: what the working-tree scan found beside the
// paths with staged changes, so that libgit2 looks at those alone.
#pragma once

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::git::detail {

// The paths whose status may be anything but unmodified (a folder stands for
// everything below it), sorted; nullopt when the whole tree must be read: a
// bare repository, an index that compares names without case, no HEAD
// commit, an index or folder that cannot be read, or too many paths.
std::optional<std::vector<std::string>> paths_to_read(git_repository* repository);

}  // namespace tarnwick::git::detail
