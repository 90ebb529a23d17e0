// The compact binary serializer the columnar codec runs on.
//
// Wire rules: unsigned integers are LEB128 (seven bits a byte, low group
// first, bit 7 set on every byte but the last); signed integers are zigzag
// mapped first; an 8-bit value is one raw byte; an optional value is a tag
// byte 00 (absent) or 01 followed by the value; a byte string is its LEB128
// length followed by the bytes. A varint is refused as malformed when it runs
// past the width of its type (for 64 bits: a tenth byte above 1 or with bit 7
// set; for 128 bits: a nineteenth byte above 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/error.h"

namespace dorv::columnar {

using i128 = __int128;
using u128 = unsigned __int128;

std::string i128_to_string(i128 value);

template <class T>
using SerResult = std::expected<T, SerializeErrorKind>;

// Writes values onto the end of a growing byte vector.
class ColumnarEncoder {
 public:
  void put_u8(std::uint8_t v) { bytes_.push_back(v); }
  void put_varint(std::uint64_t v);
  void put_varint128(u128 v);
  void put_zigzag(std::int64_t v);
  void put_zigzag128(i128 v);
  void put_option_i64(std::optional<std::int64_t> v);
  void put_raw(bytes::ByteView bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void put_byte_string(bytes::ByteView bytes);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> into_bytes() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads values from borrowed input; the input cursor is the read position.
class ColumnarDecoder {
 public:
  explicit ColumnarDecoder(bytes::ByteView input) : input_(input) {}

  SerResult<std::uint8_t> take_u8();
  SerResult<std::uint64_t> take_u64();
  SerResult<std::uint32_t> take_u32();
  SerResult<std::int64_t> take_i64();
  SerResult<u128> take_u128();
  SerResult<i128> take_i128();
  SerResult<std::optional<std::int64_t>> take_option_i64();
  SerResult<bytes::ByteView> try_take_n(std::size_t n);
  // A LEB128 length, then that many bytes, borrowed from the input.
  SerResult<bytes::ByteView> borrow_cow_bytes();

  bool at_end() const { return pos_ >= input_.size(); }
  std::size_t position() const { return pos_; }
  bytes::ByteView finalize() const { return input_.subspan(pos_); }

 private:
  // Runs one of the shared LEB128 readers at the read position.
  template <class Reader>
  auto read_with(Reader reader);

  bytes::ByteView input_;
  std::size_t pos_ = 0;
};

}  // namespace dorv::columnar
