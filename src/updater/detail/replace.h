// Putting a new executable in place of an old one in one step.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tarnwick::updater::detail {

// Writes `bytes` to a new temporary sibling of `target` (created exclusively,
// never through a link), flushes them, gives it the mode 0755 and renames it
// over `target`. On failure `target` is untouched and the temporary is gone.
// The error is the system's text with the step that failed.
std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::updater::detail
