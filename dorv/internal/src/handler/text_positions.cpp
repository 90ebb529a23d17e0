// Position conversions on a plain string, for a text whose state is still
// held as bytes: single passes over the UTF-8.
#include "dorv/internal/handler/text_handler.h"

namespace dorv::internal {

namespace {

// The byte length of the character that starts with `lead`.
std::size_t utf8_width(unsigned char lead) {
  // The width is read from the lead byte alone. A continuation byte would land in the two-byte
  // case, so callers must step from one character start to the next.
  if (lead < 0x80) {
    return 1;
  }
  if (lead < 0xE0) {
    return 2;
  }
  return lead < 0xF0 ? 3 : 4;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes have the form 10xxxxxx; each other byte starts a character and adds one.
    n += (c & 0xC0) != 0x80;
  }
  return n;
}

// The position is already in scalars, so it only needs its bound checked; a position equal to the
// count is the end and is allowed.
std::optional<std::size_t> scalar_position(std::string_view text, std::size_t pos) {
  if (count_scalars(text) < pos) {
    return std::nullopt;
  }
  return pos;
}

}  // namespace

// A position inside a character is rounded down to the characters before it. In "aé", byte 2 gives
// 1, because "a" ends at 1 and "é" would end at 3.
std::optional<std::size_t> text_pos_to_unicode(std::string_view text, std::size_t pos,
                                               PosType kind) {
  switch (kind) {
    case PosType::Bytes: {
      if (pos > text.size()) {
        return std::nullopt;
      }
      // Characters ending at or before `pos`.
      std::size_t chars = 0;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = at + utf8_width(static_cast<unsigned char>(text[at]));
        if (end > pos) {
          break;
        }
        ++chars;
        at = end;
      }
      return chars;
    }
    case PosType::Utf16: {
      // Needed for an empty text, where the loop never runs and position 0 would otherwise come
      // out as not found.
      if (pos == 0) {
        return 0;
      }
      std::size_t units = 0;
      std::size_t chars = 0;
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t width = utf8_width(static_cast<unsigned char>(text[at]));
        const std::size_t char_units = width == 4 ? 2 : 1;
        // Four-byte characters take two UTF-16 units. With one such character, position 1 returns
        // 0, because 0 + 2 is past it.
        if (units + char_units > pos) {
          return chars;
        }
        units += char_units;
        ++chars;
        if (units == pos) {
          return chars;
        }
        at += width;
      }
      return std::nullopt;
    }
    default:
      return scalar_position(text, pos);
  }
}

std::optional<std::size_t> unicode_to_text_pos(std::string_view text, std::size_t pos,
                                               PosType kind) {
  if (kind != PosType::Bytes && kind != PosType::Utf16) {
    return scalar_position(text, pos);
  }
  // The loop compares after counting a character, so it can match 1 at the earliest and would
  // never find position 0.
  if (pos == 0) {
    return 0;
  }
  std::size_t chars = 0;
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t width = utf8_width(static_cast<unsigned char>(text[at]));
    at += width;
    units += width == 4 ? 2 : 1;
    // Both running offsets now stand just after the character counted: for "é" and pos 1, at is 2
    // and units is 1.
    if (++chars == pos) {
      return kind == PosType::Bytes ? at : units;
    }
  }
  return std::nullopt;
}

}  // namespace dorv::internal
