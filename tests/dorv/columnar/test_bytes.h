// Hex helpers shared by the columnar tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dorv::columnar::testing {

// Turns text such as "80 A8" into bytes by pairing hex digits in order and skipping other
// characters; a last digit without a partner is dropped, and empty text gives an empty vector.
inline std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  int nibble = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else {
      continue;
    }
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

}  // namespace dorv::columnar::testing
