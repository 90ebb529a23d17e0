// Primitive readers and writers of the compact binary serializer. Widths up
// to 64 bits use the engine's shared LEB128 helpers; 128-bit values, which
// only the columnar codec carries, are handled here.
#include "dorv/columnar/serializer.h"
#include "dorv/bytes/bytes.h"

#include <algorithm>

#include "dorv/common/leb128.h"

namespace dorv::columnar {

namespace {

// Writes and reads the primitives of the compact format. The encoder appends to bytes_; the
// decoder walks input_ with pos_, which never passes the end. Reads of up to 64 bits go through
// read_with, which turns shared varint errors into SerializeErrorKind, while 128-bit values are
// looped here. Composite reads stop at the first failing part and return its error, and bytes
// already consumed stay consumed.
SerializeErrorKind from_varint_error(common::VarintError e) {
  return e == common::VarintError::end_of_input ? SerializeErrorKind::end_of_input
                                                : SerializeErrorKind::bad_varint;
}

}  // namespace

std::string i128_to_string(i128 value) {
  // The digit loop would produce nothing for zero.
  if (value == 0) {
    return "0";
  }
  bool negative = value < 0;
  // Negating as unsigned keeps the lowest value valid: its magnitude, 2^127, does not fit in i128.
  u128 magnitude = negative ? u128(0) - static_cast<u128>(value) : static_cast<u128>(value);
  std::string digits;
  while (magnitude != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (negative) {
    digits.push_back('-');
  }
  // Digits were gathered lowest first and the sign last: -120 is held as "021-" until here.
  std::reverse(digits.begin(), digits.end());
  return digits;
}

void ColumnarEncoder::put_varint(std::uint64_t v) {
  common::put_uleb128(bytes_, v);
}

void ColumnarEncoder::put_varint128(u128 v) {
  // Seven bits per byte, lowest group first, bit 7 set while more follow: 300 becomes AC 02.
  while (v >= 0x80) {
    bytes_.push_back(static_cast<std::uint8_t>(v) | 0x80);
    v >>= 7;
  }
  bytes_.push_back(static_cast<std::uint8_t>(v));
}

void ColumnarEncoder::put_zigzag(std::int64_t v) {
  common::put_zigzag(bytes_, v);
}

void ColumnarEncoder::put_zigzag128(i128 v) {
  u128 bits = static_cast<u128>(v);
  // Moves the sign to bit 0 so small negatives stay short: 0, -1, 1, -2 become 0, 1, 2, 3.
  put_varint128((bits << 1) ^ (v < 0 ? ~u128(0) : u128(0)));
}

void ColumnarEncoder::put_option_i64(std::optional<std::int64_t> v) {
  if (!v) {
    put_u8(0);
    return;
  }
  put_u8(1);
  put_zigzag(*v);
}

void ColumnarEncoder::put_byte_string(bytes::ByteView bytes) {
  put_varint(bytes.size());
  put_raw(bytes);
}

SerResult<std::uint8_t> ColumnarDecoder::take_u8() {
  if (pos_ >= input_.size()) {
    return std::unexpected(SerializeErrorKind::end_of_input);
  }
  return input_[pos_++];
}

template <class Reader>
auto ColumnarDecoder::read_with(Reader reader) {
  // The reader shrinks this copy of the view; pos_ is derived from what is left, and only on
  // success, so a failed read leaves the position unchanged.
  bytes::ByteView rest = input_.subspan(pos_);
  auto v = reader(rest);
  using Value = typename decltype(v)::value_type;
  if (!v) {
    return SerResult<Value>(std::unexpect, from_varint_error(v.error()));
  }
  pos_ = input_.size() - rest.size();
  return SerResult<Value>(*v);
}

SerResult<std::uint64_t> ColumnarDecoder::take_u64() {
  return read_with([](bytes::ByteView& in) { return common::read_uleb128_u64(in); });
}

SerResult<std::uint32_t> ColumnarDecoder::take_u32() {
  return read_with([](bytes::ByteView& in) { return common::read_uleb128_u32(in); });
}

SerResult<std::int64_t> ColumnarDecoder::take_i64() {
  return read_with([](bytes::ByteView& in) { return common::read_zigzag_i64(in); });
}

SerResult<u128> ColumnarDecoder::take_u128() {
  // 19 bytes of 7 bits; the last may carry only the top 2 bits.
  constexpr unsigned kMaxBytes = 19;
  u128 out = 0;
  for (unsigned i = 0; i < kMaxBytes; ++i) {
    if (pos_ >= input_.size()) {
      return std::unexpected(SerializeErrorKind::end_of_input);
    }
    std::uint8_t byte = input_[pos_++];
    // Widen before shifting, since shifts reach 126 bits.
    out |= static_cast<u128>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      // Bits above the low two of the last byte would be shifted out of the value silently.
      if (i == kMaxBytes - 1 && byte > 0x03) {
        return std::unexpected(SerializeErrorKind::bad_varint);
      }
      return out;
    }
  }
  // The 19th byte still announced another one.
  return std::unexpected(SerializeErrorKind::bad_varint);
}

SerResult<i128> ColumnarDecoder::take_i128() {
  auto raw = take_u128();
  if (!raw) {
    return std::unexpected(raw.error());
  }
  i128 magnitude = static_cast<i128>(*raw >> 1);
  // Negating before subtracting avoids overflow: the largest raw value gives -(2^127 - 1) - 1, the
  // lowest i128. Raw 3 gives -2.
  return (*raw & 1) ? -magnitude - 1 : magnitude;
}

SerResult<std::optional<std::int64_t>> ColumnarDecoder::take_option_i64() {
  auto tag = take_u8();
  if (!tag) {
    return std::unexpected(tag.error());
  }
  if (*tag == 0) {
    return std::optional<std::int64_t>{};
  }
  if (*tag != 1) {
    return std::unexpected(SerializeErrorKind::bad_option_tag);
  }
  auto v = take_i64();
  if (!v) {
    return std::unexpected(v.error());
  }
  return std::optional<std::int64_t>{*v};
}

SerResult<bytes::ByteView> ColumnarDecoder::try_take_n(std::size_t n) {
  // Comparing with the remaining length avoids the overflow that pos_ + n could have.
  if (n > input_.size() - pos_) {
    return std::unexpected(SerializeErrorKind::end_of_input);
  }
  bytes::ByteView out = input_.subspan(pos_, n);
  pos_ += n;
  return out;
}

// Reads what put_byte_string writes; the result is a view into input_, not a copy.
SerResult<bytes::ByteView> ColumnarDecoder::borrow_cow_bytes() {
  auto len = take_u64();
  if (!len) {
    return std::unexpected(len.error());
  }
  return try_take_n(static_cast<std::size_t>(*len));
}

}  // namespace dorv::columnar
