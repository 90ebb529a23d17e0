// UTF-8 as the whole native layer reads it: a sequence is valid when it is
// the shortest form of a scalar value (no surrogates, nothing above U+10FFFF).
// Where bytes are not valid, each byte that does not begin a valid sequence
// stands for one U+FFFD, so every byte of a text belongs to exactly one
// character and offsets always stay inside the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';
inline constexpr std::string_view kReplacementBytes = "\xEF\xBF\xBD";

// The character that starts at `offset`: its scalar value and its length in
// bytes, or (U+FFFD, 1, invalid) when no valid sequence starts there.
// `offset` must lie inside the text.
struct Decoded {
  char32_t value;
  std::size_t length;
  bool valid;
};
Decoded decode(std::string_view text, std::size_t offset);

bool is_valid(std::string_view bytes);

// The bytes with every byte outside a valid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// The character at `offset`, advancing `offset` past it.
inline char32_t next_char(std::string_view text, std::size_t& offset) {
  const Decoded decoded = decode(text, offset);
  offset += decoded.length;
  return decoded.value;
}

// Appends the encoding of a scalar value.
void append(std::string& out, char32_t c);

// Number of characters in the text.
std::size_t char_count(std::string_view text);

}  // namespace tarnwick::utf8
