// The path guard: turns a vault-relative path from the front end into a path
// inside the vault root, or refuses it ("invalidPath"; "vaultUnavailable" when
// the root itself cannot be resolved any more). It only reads the file system.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::vault {

// The root followed by the accepted components of `relative` (neither
// canonicalised nor checked for existence). Refuses empty paths, NUL bytes,
// absolute paths, "..", backslashes, the root itself, dangling symbolic links
// and anything a symbolic link leads out of the root.
std::expected<std::filesystem::path, fs::FsError> resolve_in_vault(
    const std::filesystem::path& root, std::string_view relative);

}  // namespace tarnwick::vault
