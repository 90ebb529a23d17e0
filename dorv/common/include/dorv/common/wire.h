// The engine's compact binary serializer. Unsigned integers are LEB128,
// signed ones zigzag then LEB128, 64-bit floats 8 little-endian bytes, byte
// strings and texts a LEB128 length and the bytes, sequences and maps a LEB128
// count and the items, optional values a tag byte 0x00 or 0x01 and the value,
// enumerations a LEB128 variant index and the fields, records their fields in
// order with no header. Writers append to a byte vector; `WireReader` reads
// from a borrowed byte span and never reads past its end.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/leb128.h"

namespace dorv::common {

enum class WireErrorKind : std::uint8_t {
  end_of_input,
  bad_varint,
  bad_option_tag,
  decode_custom,
};

struct WireError {
  WireErrorKind kind;
  std::string detail;  // for decode_custom

  std::string message() const;
  friend bool operator==(const WireError&, const WireError&) = default;
};

template <typename T>
using WireResult = std::expected<T, WireError>;

// The error of a LEB128 integer that does not read: end_of_input when the
// input ends inside it, bad_varint otherwise.
WireError wire_error(VarintError e);

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v);
void put_bool(std::vector<std::uint8_t>& out, bool v);
void put_f64(std::vector<std::uint8_t>& out, double v);
void put_byte_string(std::vector<std::uint8_t>& out, bytes::ByteView bytes);
void put_text(std::vector<std::uint8_t>& out, std::string_view text);

class WireReader {
 public:
  explicit WireReader(bytes::ByteView input) : rest_(input) {}

  bytes::ByteView rest() const { return rest_; }
  bool at_end() const { return rest_.empty(); }

  WireResult<std::uint8_t> u8();
  WireResult<bool> boolean();  // 0 or 1; any other byte is a decode error
  WireResult<std::uint64_t> u64();
  WireResult<std::uint32_t> u32();
  WireResult<std::int64_t> i64();
  WireResult<std::int32_t> i32();
  WireResult<double> f64();
  // A LEB128 length that must fit the machine's size type.
  WireResult<std::size_t> length();
  // A LEB128 count of items each at least `min_item_bytes` long; refused when
  // the remaining input cannot hold that many.
  WireResult<std::size_t> count(std::size_t min_item_bytes = 1);
  WireResult<bytes::ByteView> take(std::size_t n);
  WireResult<bytes::ByteView> byte_string();
  WireResult<std::string_view> text();  // checked UTF-8
  WireResult<bool> option_tag();

 private:
  bytes::ByteView rest_;
};

inline std::unexpected<WireError> wire_fail(WireErrorKind kind, std::string detail = {}) {
  return std::unexpected(WireError{kind, std::move(detail)});
}

}  // namespace dorv::common
