// Reading a working file the way Git stores it: a symbolic link's own text,
// never what it points at.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::git::detail {

// The file's bytes, or the link's target text for a symbolic link; nullopt
// when it is missing or cannot be read.
std::optional<std::string> read_working_file(const std::filesystem::path& file);

}  // namespace tarnwick::git::detail
