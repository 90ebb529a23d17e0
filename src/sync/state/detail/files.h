// The store's file operations over the POSIX calls. Every failure is an io
// SyncStateError with the system's text.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/sync/state/sync_state_error.h"

namespace tarnwick::sync::state_store {

// A file name split at its last dot, the way the store names files: a name
// whose only dot is its first character ("." files) has no extension.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
NameParts split_name(std::string_view name);

// The sibling an atomic write goes through: the last extension replaced by
// "tmp" ("state.json" gives "state.tmp"), or "tmp" added to a name without one.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes`, so that after a crash at any moment
// it holds the old bytes or the new ones. Missing parent folders are created;
// a stale temporary sibling is removed; a new one is created exclusively,
// never through a link, written, its data flushed to disk and renamed over
// `path`; then the folder is flushed, so the new name survives a crash too.
// A failure up to the rename removes the temporary sibling and leaves `path`
// as it was; a folder that cannot be flushed after it is reported all the same.
std::expected<void, SyncStateError> write_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes);

// The whole file as UTF-8 text; nullopt when it does not exist; io for bytes
// that are not UTF-8 and any other failure.
std::expected<std::optional<std::string>, SyncStateError> read_text(
    const std::filesystem::path& path);

// True when an entry of that name exists (links not followed).
bool entry_exists(const std::filesystem::path& path);

// Removes one file, or a folder with everything in it; missing is done.
std::expected<void, SyncStateError> remove_file(const std::filesystem::path& path);
std::expected<void, SyncStateError> remove_folder(const std::filesystem::path& path);

// The names in a folder in listing order (without "." and ".."); an empty list
// when the folder does not exist. Entries the listing cannot give are left out.
std::expected<std::vector<std::string>, SyncStateError> list_names(
    const std::filesystem::path& folder);

}  // namespace tarnwick::sync::state_store
