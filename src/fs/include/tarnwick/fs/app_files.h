// The application's own JSON files in its data folder ("vaults.json",
// "opened-files.json", "credential-accounts.json"): read whole and rewritten
// whole, atomically.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs {

// The file's bytes; nullopt when it does not exist.
std::expected<std::optional<std::string>, FsError> read_app_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` atomically (the contract of the descriptor
// helpers, src/fs/detail/fd.h) through a new sibling of a unique name, then
// flushes the folder so that the new name survives a crash too.
std::expected<void, FsError> write_app_file(const std::filesystem::path& path,
                                            std::string_view bytes);

// Moves a file that exists but could not be read or parsed to
// "{name}.unreadable" (replacing an older one), so that the next rewrite does
// not destroy what it held. Nothing happens when the file does not exist.
std::expected<void, FsError> set_aside_unreadable(const std::filesystem::path& path);

}  // namespace tarnwick::fs
