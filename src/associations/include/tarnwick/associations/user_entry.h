// The user's own desktop entry of the application, for a program that runs
// from a build folder, where no entry is installed: the installed entry's
// text with this program's absolute path as its command.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::associations {

// The entry's text for the program at `program`, an absolute path, quoted as
// the desktop-entry format asks (and "%" doubled).
std::string user_desktop_entry(const std::filesystem::path& program);

// Writes the entry for the running program as
// "{user data folder}/applications/com.tarnwick.app.desktop", through a
// temporary sibling; the path written.
std::expected<std::filesystem::path, fs::FsError> write_user_desktop_entry();

}  // namespace tarnwick::associations
