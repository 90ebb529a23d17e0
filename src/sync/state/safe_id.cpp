// Ids as file and folder names.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "tarnwick/sync/state/state_store.h"

namespace tarnwick::sync::state_store {
namespace {

// `text` without the characters of the Unicode White_Space property at its
// ends; bytes that are not UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    // ICU's macro takes 32-bit offsets: a window of one character keeps them
    // small whatever the text's length.
    const auto window = text.substr(at, U8_MAX_LENGTH);
    std::int32_t length = 0;
    UChar32 c = 0;
    U8_NEXT(window.data(), length, static_cast<std::int32_t>(window.size()), c);
    if (c < 0 || !u_isUWhiteSpace(c)) {
      begin = std::min(begin, at);
      end = at + static_cast<std::size_t>(length);
    }
    at += static_cast<std::size_t>(length);
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

bool is_name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::expected<std::string, SyncStateError> safe_id(std::string_view id) {
  const std::string_view trimmed = trim_white_space(id);
  if (trimmed.empty())
    return std::unexpected(SyncStateError::invalid_id("an id is required"));
  std::string name;
  name.reserve(trimmed.size());
  for (const char c : trimmed) {
    if (!is_name_character(c)) {
      return std::unexpected(
          SyncStateError::invalid_id(std::string(id) + " is not a usable record id"));
    }
    name += ascii_lower(c);
  }
  return name;
}

}  // namespace tarnwick::sync::state_store
