// Helpers shared by the key-value store tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "dorv/bytes/bytes.h"
#include "dorv/kv_store/kv_store.h"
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

// The pairs a scan yields from one end, as texts in key order; a step that
// fails fails the test and ends the walk.
inline std::vector<std::pair<std::string, std::string>> drain(KvScan& scan, bool backward = false) {
  std::vector<std::pair<std::string, std::string>> out;
  while (true) {
    auto entry = backward ? scan.next_back() : scan.next();
    if (!entry) {
      ADD_FAILURE() << "scan failed: " << entry.error().message();
      break;
    }
    if (!*entry) {
      break;
    }
    out.emplace_back(text((*entry)->first), text((*entry)->second));
  }
  if (backward) {
    std::reverse(out.begin(), out.end());
  }
  return out;
}

inline std::vector<std::uint8_t> vec(const bytes::BytesSlice& b) {
  return {b.bytes().begin(), b.bytes().end()};
}

}  // namespace dorv::kv_store::testing
