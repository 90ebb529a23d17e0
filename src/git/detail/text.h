// Text helpers of the Git code: UTF-8 checks and lossy decoding of bytes from
// Git objects and paths, white-space trimming, and line splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::git::detail {

bool is_valid_utf8(std::string_view bytes);

// The bytes with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Removes Unicode white space (White_Space property) from both ends.
std::string_view trim(std::string_view text);

// Lines split at "\n", a "\r" before it dropped; a final line without "\n"
// counts, and no empty line follows a final "\n".
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tarnwick::git::detail
