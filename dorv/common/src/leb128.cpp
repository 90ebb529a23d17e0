// LEB128 and zigzag encoding and decoding.
#include "dorv/common/leb128.h"
#include "dorv/bytes/bytes.h"

namespace dorv::common {
namespace {

// Reads an unsigned integer of `bits` width (16, 32 or 64).
std::expected<std::uint64_t, VarintError> read_width(bytes::ByteView& in, unsigned bits) {
  // Seven payload bits per byte, rounded up: 10 bytes for 64 bits, 5 for 32 and 3 for 16. The last
  // byte then has room for 1, 4 or 2 bits.
  const unsigned max_bytes = (bits + 6) / 7;
  const unsigned last_bits = bits - 7 * (max_bytes - 1);  // payload bits allowed in the last byte
  std::uint64_t value = 0;
  for (unsigned i = 0; i < max_bytes; ++i) {
    if (i >= in.size())
      return std::unexpected(VarintError::end_of_input);
    const std::uint8_t byte = in[i];
    // One comparison refuses both excess payload bits and a continuation bit, since 0x80 is above
    // each limit. For 64 bits the tenth byte must be 0 or 1.
    if (i == max_bytes - 1 && byte >= (1u << last_bits)) {
      return std::unexpected(VarintError::malformed);
    }
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    // The view moves forward on success alone, so after an error the caller still has the input at
    // its old position. Padded forms are accepted: 0x80 0x00 reads as 0.
    if ((byte & 0x80) == 0) {
      in = in.subspan(i + 1);
      return value;
    }
  }
  return std::unexpected(VarintError::malformed);
}

}  // namespace

void put_uleb128(std::vector<std::uint8_t>& out, std::uint64_t v) {
  // Low groups go first, with the top bit set while more follow. 300 is written as 0xAC 0x02, and
  // 0 as a single zero byte.
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_zigzag(std::vector<std::uint8_t>& out, std::int64_t v) {
  // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so numbers near zero stay short whatever their sign.
  put_uleb128(out, zigzag_encode(v));
}

void put_zigzag32(std::vector<std::uint8_t>& out, std::int32_t v) {
  put_uleb128(out, zigzag_encode(v));
}

void put_sleb128(std::vector<std::uint8_t>& out, std::int64_t v) {
  while (true) {
    const auto low = static_cast<std::uint8_t>(v & 0x7f);
    v >>= 7;  // arithmetic: the sign is kept
    // Writing may stop once the rest is pure sign and bit 0x40 of this byte agrees with it. -64
    // fits in the byte 0x40, but 64 needs 0xC0 0x00, as 0x40 alone would read back as -64.
    if ((v == 0 && (low & 0x40) == 0) || (v == -1 && (low & 0x40) != 0)) {
      out.push_back(low);
      return;
    }
    out.push_back(static_cast<std::uint8_t>(low | 0x80));
  }
}

// Must shift exactly as put_uleb128 does to give its byte count: 127 takes 1, 128 takes 2, and the
// largest value takes 10.
std::size_t uleb128_size(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

std::expected<std::uint64_t, VarintError> read_uleb128_u64(bytes::ByteView& in) {
  return read_width(in, 64);
}

namespace {

template <typename T, typename F>
std::expected<T, VarintError> read_as(bytes::ByteView& in, unsigned bits, F convert) {
  // The width limit is enforced here, so the narrowing casts in the converters lose no bits.
  auto v = read_width(in, bits);
  if (!v)
    return std::unexpected(v.error());
  return convert(*v);
}

}  // namespace

std::expected<std::uint32_t, VarintError> read_uleb128_u32(bytes::ByteView& in) {
  return read_as<std::uint32_t>(in, 32,
                                [](std::uint64_t v) { return static_cast<std::uint32_t>(v); });
}

std::expected<std::uint16_t, VarintError> read_uleb128_u16(bytes::ByteView& in) {
  return read_as<std::uint16_t>(in, 16,
                                [](std::uint64_t v) { return static_cast<std::uint16_t>(v); });
}

std::expected<std::int64_t, VarintError> read_zigzag_i64(bytes::ByteView& in) {
  return read_as<std::int64_t>(in, 64, [](std::uint64_t v) { return zigzag_decode(v); });
}

std::expected<std::int32_t, VarintError> read_zigzag_i32(bytes::ByteView& in) {
  return read_as<std::int32_t>(
      in, 32, [](std::uint64_t v) { return zigzag_decode(static_cast<std::uint32_t>(v)); });
}

std::expected<std::int16_t, VarintError> read_zigzag_i16(bytes::ByteView& in) {
  return read_as<std::int16_t>(in, 16, [](std::uint64_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    // The second operand is 0 for even input and -1 for odd, which flips the bits. 3 gives 1 ^ -1
    // = -2, and 65535 gives -32768.
    return static_cast<std::int16_t>((u >> 1) ^ (~(u & 1) + 1));
  });
}

std::expected<std::int64_t, VarintError> read_sleb128_i64(bytes::ByteView& in) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 10; ++i) {
    if (i >= in.size()) {
      return std::unexpected(VarintError::end_of_input);
    }
    const std::uint8_t byte = in[i];
    if (i == 9) {
      // Nine bytes carry 63 bits, so the tenth adds just bit 63. Its other payload bits must
      // repeat that sign, which leaves 0x00 and 0x7f.
      if (byte != 0x00 && byte != 0x7f) {
        return std::unexpected(VarintError::malformed);
      }
      value |= static_cast<std::uint64_t>(byte & 1) << 63;
      in = in.subspan(10);
      return static_cast<std::int64_t>(value);
    }
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if ((byte & 0x80) == 0) {
      // At most 63 here, because the tenth byte is handled above, so the shift below stays within
      // the width. For the byte 0x40, bits is 7 and the filled value is -64.
      const unsigned bits = 7 * (i + 1);
      if ((byte & 0x40) != 0) {
        value |= ~std::uint64_t{0} << bits;  // sign extension
      }
      in = in.subspan(i + 1);
      return static_cast<std::int64_t>(value);
    }
  }
  return std::unexpected(VarintError::malformed);
}

}  // namespace dorv::common
