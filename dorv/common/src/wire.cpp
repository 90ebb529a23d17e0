// The compact binary serializer's primitive writers and reader.
#include "dorv/common/wire.h"
#include "dorv/bytes/bytes.h"

#include <bit>
#include <cstring>

#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/common/utf8.h"

namespace dorv::common {
namespace {

// Appends primitive values to a byte vector and reads them back through WireReader, whose rest_
// holds the input not yet consumed. A successful read moves rest_ past what it took, so reads must
// follow the order of the writes. Failures are returned as a WireError, with varint errors
// converted on the way. Byte strings and texts carry a length prefix, and text() adds a UTF-8
// check on top of byte_string().
std::unexpected<WireError> from_varint(VarintError e) {
  return std::unexpected(wire_error(e));
}

}  // namespace

WireError wire_error(VarintError e) {
  // Anything other than running out of input is reported as a malformed integer.
  return {e == VarintError::end_of_input ? WireErrorKind::end_of_input : WireErrorKind::bad_varint,
          {}};
}

std::string WireError::message() const {
  switch (kind) {
    case WireErrorKind::end_of_input:
      return "unexpected end of input";
    case WireErrorKind::bad_varint:
      return "malformed variable-length integer";
    case WireErrorKind::bad_option_tag:
      return "invalid option tag";
    case WireErrorKind::decode_custom:
      return "decode error: " + detail;
  }
  return "unknown serializer error";
}

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) {
  out.push_back(v);
}
void put_bool(std::vector<std::uint8_t>& out, bool v) {
  out.push_back(v ? 1 : 0);
}
void put_f64(std::vector<std::uint8_t>& out, double v) {
  // Stores the bit pattern, so the sign of zero and NaN bits survive a round trip.
  put_le<std::uint64_t>(out, std::bit_cast<std::uint64_t>(v));
}
void put_byte_string(std::vector<std::uint8_t>& out, bytes::ByteView bytes) {
  // The length counts bytes, not characters: "hi" becomes 2, 0x68, 0x69.
  put_uleb128(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}
void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  put_byte_string(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

WireResult<std::uint8_t> WireReader::u8() {
  if (rest_.empty())
    return wire_fail(WireErrorKind::end_of_input);
  const std::uint8_t v = rest_[0];
  rest_ = rest_.subspan(1);
  return v;
}

WireResult<bool> WireReader::boolean() {
  auto b = u8();
  if (!b)
    return std::unexpected(b.error());
  // Accepts just the two bytes put_bool writes; the refused byte has already been consumed.
  if (*b > 1)
    return wire_fail(WireErrorKind::decode_custom, "invalid boolean byte");
  return *b == 1;
}

WireResult<std::uint64_t> WireReader::u64() {
  auto v = read_uleb128_u64(rest_);
  if (!v)
    return from_varint(v.error());
  return *v;
}

WireResult<std::uint32_t> WireReader::u32() {
  auto v = read_uleb128_u32(rest_);
  if (!v)
    return from_varint(v.error());
  return *v;
}

WireResult<std::int64_t> WireReader::i64() {
  auto v = read_zigzag_i64(rest_);
  if (!v)
    return from_varint(v.error());
  return *v;
}

WireResult<std::int32_t> WireReader::i32() {
  auto v = read_zigzag_i32(rest_);
  if (!v)
    return from_varint(v.error());
  return *v;
}

WireResult<double> WireReader::f64() {
  auto v = take_le<std::uint64_t>(rest_);
  if (!v)
    return wire_fail(WireErrorKind::end_of_input);
  return std::bit_cast<double>(*v);
}

WireResult<std::size_t> WireReader::length() {
  auto v = u64();
  if (!v)
    return std::unexpected(v.error());
  // Can be true only where size_t is narrower than 64 bits.
  if (*v > SIZE_MAX)
    return wire_fail(WireErrorKind::bad_varint);
  return static_cast<std::size_t>(*v);
}

WireResult<std::size_t> WireReader::count(std::size_t min_item_bytes) {
  auto n = length();
  if (!n)
    return n;
  // Dividing avoids the overflow that multiplying a huge count could cause. A minimum of 0 turns
  // the check off.
  if (min_item_bytes != 0 && *n > rest_.size() / min_item_bytes) {
    return wire_fail(WireErrorKind::end_of_input);
  }
  return *n;
}

WireResult<bytes::ByteView> WireReader::take(std::size_t n) {
  if (rest_.size() < n)
    return wire_fail(WireErrorKind::end_of_input);
  auto out = rest_.first(n);
  rest_ = rest_.subspan(n);
  return out;
}

WireResult<bytes::ByteView> WireReader::byte_string() {
  // A failed take leaves rest_ alone, but length() has already passed the prefix, so the start is
  // kept to restore it.
  const auto saved = rest_;
  auto n = length();
  if (!n)
    return std::unexpected(n.error());
  auto out = take(*n);
  if (!out)
    rest_ = saved;
  return out;
}

WireResult<std::string_view> WireReader::text() {
  const auto saved = rest_;
  auto bytes = byte_string();
  if (!bytes)
    return std::unexpected(bytes.error());
  if (!is_valid_utf8(*bytes)) {
    // byte_string() succeeded and moved on, so invalid text must be rewound to its length prefix
    // here.
    rest_ = saved;
    return wire_fail(WireErrorKind::decode_custom, "invalid UTF-8");
  }
  // The result points into the input buffer and is valid only as long as that buffer.
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

WireResult<bool> WireReader::option_tag() {
  auto b = u8();
  if (!b)
    return std::unexpected(b.error());
  // Same rule as boolean(), but with its own error kind.
  if (*b > 1)
    return wire_fail(WireErrorKind::bad_option_tag);
  return *b == 1;
}

}  // namespace dorv::common
