// The engine's fast non-cryptographic hash: a streaming multiply-rotate hasher
// for hash maps and the interned-string set. Texts are fed as their bytes and
// one 0xFF byte, so a text and its interned form hash alike.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "dorv/bytes/bytes.h"

namespace dorv::common {

class FastHasher {
 public:
  void write_u8(std::uint8_t v) { add(v); }
  void write_u32(std::uint32_t v) { add(v); }
  void write_u64(std::uint64_t v) { add(v); }
  void write_bytes(bytes::ByteView bytes);
  void write_str(std::string_view text);
  std::uint64_t finish() const { return state_; }

 private:
  void add(std::uint64_t word) {
    state_ = (std::rotl(state_, 5) ^ word) * 0x51'7c'c1'b7'27'22'0a'95ULL;
  }
  std::uint64_t state_ = 0;
};

// Hash of a text alone (transparent hashing for maps keyed by text).
std::uint64_t hash_text(std::string_view text);

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return hash_text(s); }
};

}  // namespace dorv::common
