// Whole-file reads and atomic writes of vault files, and the folders they
// need. Paths here are absolute and already checked by the path guard.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs {

// The temporary sibling of an atomic write: the target's name followed by
// ".tarnwick-tmp" ("note.md.tarnwick-tmp"); a name without an extension
// (".gitignore", "README") gets "..tarnwick-tmp".
std::filesystem::path temporary_sibling(const std::filesystem::path& target);
inline constexpr std::string_view kTemporarySuffix = ".tarnwick-tmp";

// Creates `folder` and its missing ancestors (mode 0777 before the umask). An
// existing folder is success; an existing file in the way is an error.
std::expected<void, FsError> create_folders(const std::filesystem::path& folder);

// Replaces `target` with `bytes`: missing parent folders are created, a stale
// temporary sibling is removed, a new one is created exclusively (never
// through a link) with the old file's permission bits, written, its data
// flushed to disk, and renamed over the target. A crash leaves the old content
// or the new one. On failure the target is untouched and no
// temporary sibling stays behind.
std::expected<void, FsError> write_atomically(const std::filesystem::path& target,
                                              std::string_view bytes);

// All bytes of a file.
std::expected<std::string, FsError> read_bytes(const std::filesystem::path& path);
// All bytes of a file, which must be valid UTF-8 ("io" otherwise).
std::expected<std::string, FsError> read_text(const std::filesystem::path& path);

}  // namespace tarnwick::fs
