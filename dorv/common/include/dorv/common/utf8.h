// UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dorv/bytes/bytes.h"

namespace dorv::common {

bool is_valid_utf8(bytes::ByteView bytes);
inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The text in the quoted and escaped form used by debug output: double quotes
// around it, backslash escapes for quote, backslash, tab, CR, LF and NUL, and
// \u{..} for other control characters.
std::string debug_quoted(std::string_view text);

}  // namespace dorv::common
