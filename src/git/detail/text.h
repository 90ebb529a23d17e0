// Text helpers of the Git code: white-space trimming and line splitting.
#pragma once

#include <string_view>
#include <vector>

namespace tarnwick::git::detail {

// Removes Unicode white space (White_Space property) from both ends.
std::string_view trim(std::string_view text);

// Lines split at "\n", a "\r" before it dropped; a final line without "\n"
// counts, and no empty line follows a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tarnwick::git::detail
