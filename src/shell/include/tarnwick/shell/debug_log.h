// "debug_log": appends the page's diagnostic lines to "trace.log" in the
// application's log folder. Never fails: a line that cannot be written is
// skipped, and the page is never told.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::shell {

// Each text followed by "\n", nothing added; the folder and file are created
// when missing.
void append_trace_lines(const std::optional<std::filesystem::path>& log_dir,
                        const std::vector<std::string>& lines);

}  // namespace tarnwick::shell
