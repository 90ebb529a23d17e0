// Whole-file reads and atomic writes of vault files, and the folders they
// need. The vault commands work on a `Place` reached beneath the held vault
// root (beneath.h), so every call below goes through the held folder; the
// path forms serve files the application names itself.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarnwick/fs/beneath.h"
#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs {

inline constexpr std::string_view kTemporarySuffix = ".tarnwick-tmp";

// The name of the temporary sibling of an atomic write: the target's name
// followed by ".tarnwick-tmp" ("note.md.tarnwick-tmp"); a name without an
// extension (".gitignore", "README") gets "..tarnwick-tmp". A name too long
// for that (the result would pass 255 bytes) is shortened, at a character
// boundary, and followed by "." and a hash of the whole name before the
// suffix, so the sibling still ends ".tarnwick-tmp" and is still one per name.
std::string temporary_name(std::string_view name);
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// Replaces the entry at `place` with a regular file holding `bytes`, keeping
// the atomic-write contract (src/fs/detail/fd.h) inside the held folder: a
// stale temporary sibling is removed first, and a link at the name is
// replaced, never followed.
std::expected<void, FsError> replace_atomically(const Place& place, std::string_view bytes);

// Creates or truncates the regular file at `place` (never through a link,
// 0666 before the umask) and writes `bytes` into it.
std::expected<void, FsError> write_in_place(const Place& place, std::string_view bytes);

// All bytes of the regular file at `place`. Anything else is refused without
// being read: a folder with "Is a directory", a FIFO, socket or device with
// "io" ("not a regular file"); none of them is ever waited on.
std::expected<std::string, FsError> read_regular(const Place& place);
// The same, and the bytes must be valid UTF-8 ("io" otherwise).
std::expected<std::string, FsError> read_regular_text(const Place& place);

// Opens `name` in `folder` (or a whole path with AT_FDCWD) for reading when it
// is a regular file, with the refusals of `read_regular`; a link as the last
// component is followed only when `follow` is set.
std::expected<Descriptor, FsError> open_regular(int folder, const char* name, bool follow);

// Creates the folder at `place` (0777 before the umask). An existing folder
// is success; anything else in the way is "File exists".
std::expected<void, FsError> make_folder(const Place& place);

// Removes the entry at `place` and, for a folder, everything inside it,
// never following a link (a link is removed itself). Failures are "io" with
// the system's text, also for an entry that vanished meanwhile.
std::expected<void, FsError> remove_tree(const Place& place);

// Renames `from` to `to` in one step, replacing what is at `to`.
std::expected<void, FsError> rename_place(const Place& from, const Place& to);

// Creates `folder` and its missing ancestors (mode 0777 before the umask). An
// existing folder is success; an existing file in the way is an error.
std::expected<void, FsError> create_folders(const std::filesystem::path& folder);

// `write_atomically`'s contract for a path the application names itself:
// missing parent folders are created, then `replace_atomically`.
std::expected<void, FsError> write_atomically(const std::filesystem::path& target,
                                              std::string_view bytes);

// All bytes of a file named by path.
std::expected<std::string, FsError> read_bytes(const std::filesystem::path& path);
// All bytes of a file named by path, which must be valid UTF-8 ("io" otherwise).
std::expected<std::string, FsError> read_text(const std::filesystem::path& path);

}  // namespace tarnwick::fs
