// Helpers shared by the key-value store tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "hex.h"

namespace dorv::kv_store::testing {

using dorv::testing::hex;

inline bytes::ByteView bv(std::string_view s) {
  return bytes::view_of(s);
}

inline bytes::BytesSlice sb(std::string_view s) {
  return bytes::BytesSlice::from_bytes(bytes::view_of(s));
}

inline std::string text(const bytes::BytesSlice& b) {
  return std::string(b.as_str());
}

// The message of a failed result, or "ok".
template <class Result>
std::string error_text(const Result& result) {
  return result ? "ok" : result.error().message();
}

inline std::vector<std::uint8_t> vec(const bytes::BytesSlice& b) {
  return {b.bytes().begin(), b.bytes().end()};
}

}  // namespace dorv::kv_store::testing
