// Moving vault entries to the user's Trash as the freedesktop.org Trash
// specification lays it out, by descriptor: the entry leaves its held folder
// in one rename, so no path is walked between the check and the move.
#pragma once

#include <expected>
#include <filesystem>

#include "tarnwick/fs/beneath.h"
#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs {

// Moves the entry at `place` (a link itself, never its target) into the Trash
// of its disk: the home Trash ($XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash) when the entry is on the same disk, else the disk's
// own "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid". Its ".trashinfo"
// record names `original`, the entry's absolute path, and the time. Failures
// are "io" with the system's text.
std::expected<void, FsError> move_to_trash(const Place& place,
                                           const std::filesystem::path& original);

}  // namespace tarnwick::fs
