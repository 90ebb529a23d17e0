// Copying what one open file holds into another, for the copies that must not
// replace anything (an import into a vault). The caller owns both descriptors.
#pragma once

#include <expected>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs {

// Copies from `from`'s position to its end into `to`, resuming after short
// writes and interrupted calls.
std::expected<void, FsError> copy_all(int from, int to);

}  // namespace tarnwick::fs
