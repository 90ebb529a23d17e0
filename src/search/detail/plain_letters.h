// Characters whose word unicode61 (with diacritics removed) is known without
// running it: ASCII letters and digits, the letters of Latin-1 (U+00C0 to
// U+00FF but for the signs U+00D7 and U+00F7), which it folds to one letter
// of one byte or two, and the kana and the ideographs of U+4E00 to U+9FA5,
// which it keeps as they are; and the ideographic comma and full stop, which
// separate words. The tests hold each of them against unicode61.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnwick::search::detail {

struct PlainChar {
  std::uint8_t bytes = 1;
  // The shortest and the longest its folded form can be, in bytes.
  std::uint8_t shortest = 1, longest = 1;
  bool separator = false;
};

// The character at `at` (of `left` bytes more), met inside a run between
// ASCII separators, or nullopt when it is none of those above.
inline std::optional<PlainChar> plain_char(const unsigned char* at, std::size_t left) {
  const unsigned char lead = at[0];
  if (lead < 0x80)
    return PlainChar{1, 1, 1, false};
  if (lead == 0xC3) {
    if (left < 2 || at[1] < 0x80 || at[1] > 0xBF || at[1] == 0x97 || at[1] == 0xB7)
      return std::nullopt;
    return PlainChar{2, 1, 2, false};
  }
  if (lead < 0xE3 || lead > 0xE9 || left < 3 || (at[1] & 0xC0) != 0x80 || (at[2] & 0xC0) != 0x80)
    return std::nullopt;
  const char32_t c = (char32_t{lead} & 0x0F) << 12 | char32_t{at[1] & 0x3Fu} << 6 | (at[2] & 0x3F);
  if (c == 0x3001 || c == 0x3002)
    return PlainChar{3, 0, 0, true};
  if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC ||
      (c >= 0x4E00 && c <= 0x9FA5))
    return PlainChar{3, 3, 3, false};
  return std::nullopt;
}

}  // namespace tarnwick::search::detail
