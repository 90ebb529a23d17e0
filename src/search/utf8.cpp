// UTF-8 stepping over ICU's macros.
#include "detail/utf8.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

namespace tarnwick::search::detail {

char32_t next_char(std::string_view text, std::size_t& offset) {
  // A character is at most four bytes: look at a window of them only, so the
  // 32-bit indices of ICU's macros never see the text's full length.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + offset);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - offset, 4));
  std::int32_t index = 0;
  UChar32 c;
  U8_NEXT(bytes, index, length, c);
  offset += static_cast<std::size_t>(index);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char buffer[4];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
  out.append(buffer, static_cast<std::size_t>(length));
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < text.size(); ++count)
    next_char(text, offset);
  return count;
}

}  // namespace tarnwick::search::detail
