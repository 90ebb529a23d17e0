// Whole-file reads of Git's state files and of the ignore file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::git::detail {

// The file's bytes; nullopt when it is missing or cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace tarnwick::git::detail
