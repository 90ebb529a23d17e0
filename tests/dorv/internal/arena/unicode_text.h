// Texts for the string arena's tests: UTF-8 built from scalars, and random
// texts whose characters take 1 to 4 bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace dorv::internal::testing {

inline std::string utf8(std::u32string_view scalars) {
  std::string out;
  for (const char32_t c : scalars) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

inline std::uint32_t utf16_units(std::u32string_view scalars) {
  std::uint32_t n = 0;
  for (const char32_t c : scalars) {
    n += c > 0xFFFF ? 2 : 1;
  }
  return n;
}

// One scalar of each UTF-8 length in turn, chosen at random within it.
inline std::u32string random_scalars(std::mt19937& rng, std::size_t count) {
  static constexpr char32_t kLow[] = {0x20, 0x80, 0x800, 0x10000};
  static constexpr char32_t kHigh[] = {0x7E, 0x7FF, 0xD7FF, 0x10FFFF};
  std::u32string out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto width = std::uniform_int_distribution<int>(0, 3)(rng);
    out += std::uniform_int_distribution<char32_t>(kLow[width], kHigh[width])(rng);
  }
  return out;
}

}  // namespace dorv::internal::testing
