// Primitive readers and writers of the compact binary serializer.
#include "dorv/columnar/serializer.hpp"

#include <algorithm>

namespace dorv::columnar {

std::string i128_to_string(i128 value) {
  if (value == 0) {
    return "0";
  }
  bool negative = value < 0;
  u128 magnitude = negative ? u128(0) - static_cast<u128>(value) : static_cast<u128>(value);
  std::string digits;
  while (magnitude != 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  }
  if (negative) {
    digits.push_back('-');
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

void ColumnarEncoder::put_varint(u128 v) {
  while (v >= 0x80) {
    bytes_.push_back(static_cast<std::uint8_t>(v) | 0x80);
    v >>= 7;
  }
  bytes_.push_back(static_cast<std::uint8_t>(v));
}

void ColumnarEncoder::put_zigzag(i128 v) {
  u128 bits = static_cast<u128>(v);
  u128 mapped = (bits << 1) ^ (v < 0 ? ~u128(0) : u128(0));
  put_varint(mapped);
}

void ColumnarEncoder::put_option_i64(std::optional<std::int64_t> v) {
  if (!v) {
    put_u8(0);
    return;
  }
  put_u8(1);
  put_zigzag(*v);
}

void ColumnarEncoder::put_byte_string(ByteView bytes) {
  put_varint(bytes.size());
  put_raw(bytes);
}

SerResult<std::uint8_t> ColumnarDecoder::take_u8() {
  if (pos_ >= input_.size()) {
    return std::unexpected(SerializeErrorKind::EndOfInput);
  }
  return input_[pos_++];
}

SerResult<u128> ColumnarDecoder::take_varint(unsigned bits) {
  const unsigned max_bytes = (bits + 6) / 7;
  const unsigned last_bits = bits - 7 * (max_bytes - 1);
  const std::uint8_t last_max = static_cast<std::uint8_t>((1u << last_bits) - 1);
  u128 out = 0;
  for (unsigned i = 0; i < max_bytes; ++i) {
    if (pos_ >= input_.size()) {
      return std::unexpected(SerializeErrorKind::EndOfInput);
    }
    std::uint8_t byte = input_[pos_++];
    out |= static_cast<u128>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      if (i == max_bytes - 1 && byte > last_max) {
        return std::unexpected(SerializeErrorKind::BadVarint);
      }
      return out;
    }
  }
  return std::unexpected(SerializeErrorKind::BadVarint);
}

SerResult<i128> ColumnarDecoder::take_zigzag(unsigned bits) {
  auto raw = take_varint(bits);
  if (!raw) {
    return std::unexpected(raw.error());
  }
  u128 v = *raw;
  i128 magnitude = static_cast<i128>(v >> 1);
  return (v & 1) ? -magnitude - 1 : magnitude;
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
    return std::unexpected(SerializeErrorKind::BadOption);
  }
  auto v = take_i64();
  if (!v) {
    return std::unexpected(v.error());
  }
  return std::optional<std::int64_t>{*v};
}

SerResult<ByteView> ColumnarDecoder::try_take_n(std::size_t n) {
  if (n > input_.size() - pos_) {
    return std::unexpected(SerializeErrorKind::EndOfInput);
  }
  ByteView out = input_.subspan(pos_, n);
  pos_ += n;
  return out;
}

SerResult<ByteView> ColumnarDecoder::borrow_cow_bytes() {
  auto len = take_u64();
  if (!len) {
    return std::unexpected(len.error());
  }
  return try_take_n(static_cast<std::size_t>(*len));
}

SerResult<bool> ColumnarDecoder::take_bool() {
  auto b = take_u8();
  if (!b) {
    return std::unexpected(b.error());
  }
  if (*b > 1) {
    return std::unexpected(SerializeErrorKind::BadBool);
  }
  return *b == 1;
}

}  // namespace dorv::columnar
