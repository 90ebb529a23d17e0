// UTF-8 helpers of the text handler.
#include "handler/utf8.h"

namespace dorv::internal::utf8 {

bool is_valid(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    // The smallest scalar that needs this width. It is what exposes overlong forms: C0 80 decodes
    // to 0, which is below 0x80.
    std::uint32_t min = 0;
    std::uint32_t scalar = 0;
    if ((c & 0xE0) == 0xC0) {
      width = 2, min = 0x80, scalar = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      width = 3, min = 0x800, scalar = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      width = 4, min = 0x10000, scalar = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop, which reads width - 1 further bytes without looking at the end of
    // the text.
    if (n - i < width) {
      return false;
    }
    for (std::size_t k = 1; k < width; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        return false;
      }
      // Each continuation byte adds six bits: for C3 A9, 3 shifted by six is 0xC0, and with 0x29
      // that makes 0xE9.
      scalar = (scalar << 6) | (s[i + k] & 0x3F);
    }
    if (scalar < min || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
      return false;
    }
    i += width;
  }
  return true;
}

// Counts the bytes that are not continuation bytes, so the result is the number of characters just
// for valid UTF-8.
std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    n += (c & 0xC0) != 0x80;
  }
  return n;
}

// Chooses the width from the lead byte and reads the following bytes without a bound check, so a
// sequence cut short at the end would be read past. Text from outside has to pass is_valid first.
std::vector<std::uint32_t> decode(std::string_view text) {
  std::vector<std::uint32_t> out;
  // A scalar takes at least one byte, so the byte count is an upper bound and the vector never
  // regrows.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(c);
      ++i;
    } else if (c < 0xE0) {
      out.push_back(((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu));
      i += 2;
    } else if (c < 0xF0) {
      out.push_back(((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu));
      i += 3;
    } else {
      out.push_back(((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                    (s[i + 3] & 0x3Fu));
      i += 4;
    }
  }
  return out;
}

// The inverse of decode, using the shortest form: 0xE9 becomes C3 A9. The scalar is not checked
// for surrogates or range, so it should come from decoded valid text.
void append(std::string& out, std::uint32_t scalar) {
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

}  // namespace dorv::internal::utf8
