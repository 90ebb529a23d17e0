// Helpers shared by the key-value store tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dorv/kv_store/shared_bytes.h"

namespace dorv::kv::testing {

// Converts between readable test literals and the byte types of the store, so tests can write keys
// and images as text and compare results as plain vectors.
inline std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  int nibble = -1;
  for (char c : text) {
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) {
      // Skipping keeps a pending nibble, so "4 f" still yields 4 * 16 + 15 = 79.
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

// Borrows the characters of s, which must outlive the view.
inline ByteView bv(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline SharedBytes sb(const std::string& s) {
  return SharedBytes::from_text(s);
}

inline std::vector<std::uint8_t> vec(const SharedBytes& b) {
  return {b.view().begin(), b.view().end()};
}

}  // namespace dorv::kv::testing
