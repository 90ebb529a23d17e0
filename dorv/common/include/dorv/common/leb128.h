// LEB128 variable-length integers and the zigzag mapping of signed values.
//
// An unsigned value is written seven bits at a time, least significant group
// first; every byte but the last has bit 7 set. A signed value is first mapped
// by zigzag (0, -1, 1, -2, ... become 0, 1, 2, 3, ...) and then written the same
// way. Readers accept at most the number of bytes the width needs (5 for 32
// bits, 10 for 64 bits) and refuse a last byte that carries bits beyond the
// width (for 32 bits a fifth byte above 15, for 64 bits a tenth above 1).
//
// Signed LEB128 (used where a format says so instead of zigzag) writes the
// two's-complement value seven bits at a time and stops after the byte at
// which the rest of the value lies in -64..63; bit 6 of the last byte is the
// sign. A reader accepts at most 10 bytes, and a tenth byte must be 0x00 or
// 0x7F (it carries only bit 63 and the sign).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "dorv/bytes/bytes.h"

namespace dorv::common {

enum class VarintError : std::uint8_t {
  end_of_input,  // the input ended inside the integer
  malformed,     // too many bytes, or bits beyond the target width
};

constexpr std::uint64_t zigzag_encode(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
constexpr std::uint32_t zigzag_encode(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
constexpr std::int64_t zigzag_decode(std::uint64_t v) {
  return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
}
constexpr std::int32_t zigzag_decode(std::uint32_t v) {
  return static_cast<std::int32_t>((v >> 1) ^ (~(v & 1) + 1));
}

void put_uleb128(std::vector<std::uint8_t>& out, std::uint64_t v);
// Zigzag, then LEB128.
void put_zigzag(std::vector<std::uint8_t>& out, std::int64_t v);
void put_zigzag32(std::vector<std::uint8_t>& out, std::int32_t v);
void put_sleb128(std::vector<std::uint8_t>& out, std::int64_t v);

// Number of bytes put_uleb128 writes for v.
std::size_t uleb128_size(std::uint64_t v);

// Readers consume the integer from the front of `in`; on failure `in` is left
// unchanged.
std::expected<std::uint64_t, VarintError> read_uleb128_u64(bytes::ByteView& in);
std::expected<std::uint32_t, VarintError> read_uleb128_u32(bytes::ByteView& in);
std::expected<std::uint16_t, VarintError> read_uleb128_u16(bytes::ByteView& in);
std::expected<std::int64_t, VarintError> read_zigzag_i64(bytes::ByteView& in);
std::expected<std::int32_t, VarintError> read_zigzag_i32(bytes::ByteView& in);
std::expected<std::int16_t, VarintError> read_zigzag_i16(bytes::ByteView& in);
std::expected<std::int64_t, VarintError> read_sleb128_i64(bytes::ByteView& in);

}  // namespace dorv::common
