// The checksum of the sorted-table format: xxHash32 seeded with the magic
// bytes "DORV" read as a little-endian 32-bit integer.
#pragma once

#include <xxhash.h>

#include <cstdint>

#include "dorv/bytes/bytes.h"

namespace dorv::kv_store::detail {

inline constexpr std::uint8_t kMagic[4] = {'D', 'O', 'R', 'V'};
inline constexpr std::uint32_t kChecksumSeed = 0x56524F44;  // "DORV", little-endian

inline std::uint32_t checksum(bytes::ByteView bytes) {
  return XXH32(bytes.data(), bytes.size(), kChecksumSeed);
}

}  // namespace dorv::kv_store::detail
