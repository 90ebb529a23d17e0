// The value stream of a change block: one value per op row, back to back in
// row order, each read by the kind its row's value-type byte names. The
// stream holds no kind bytes for these top-level values.
//
// Value-type byte: the kind is its low 7 bits (bit 7 is ignored on reading);
// the writer sets bit 7 only for a kept value of a kind this version does not
// know. Payloads by kind:
//    0 Null, 1 True, 2 False, 8 DeleteOne, 9 DeleteRange   nothing
//    3 I64            signed LEB128 (two's complement, no zigzag)
//    4 Double         8 bytes, IEEE-754 bits big-endian
//    5 String         LEB128 byte length, UTF-8 bytes (checked)
//    6 Binary         LEB128 byte length, bytes
//    7 ContainerIndex LEB128 index into the block's container table
//   10 SignedDelta    signed LEB128, low 32 bits kept
//   11 NestedValue    one nested value (below)
//   12 MarkStart      info byte, len LEB128 (32 bits kept), key index LEB128,
//                     nested value
//   13 IndexedTreeMove target index, is_parent_null byte, position index,
//                     then the parent index only when is_parent_null is 0
//   14 MoveElem       from (32 bits), elem peer index, elem lamport (32 bits)
//   15 SetElem        elem peer index, elem lamport (32 bits), nested value
//   16 TreeMoveWithIds subject peer index, subject counter (32 bits), position
//                     index, is_parent_null byte, then only when that byte is
//                     0 the parent peer index and parent counter (32 bits)
//   17-127 unknown    LEB128 byte length, opaque bytes
// Every number not said otherwise is unsigned LEB128 of at most 10 bytes. A
// counter is written as the LEB128 of its sign-extended 64-bit value and read
// back by keeping the low 32 bits.
//
// Nested value: a kind byte, then 0 Null, 1 true, 2 false, 3 I64 (signed
// LEB128), 4 Double (8 bytes big-endian), 5 String, 6 Binary (LEB128 length and
// bytes), 7 List (LEB128 count, the elements), 8 Map (LEB128 count, then per
// entry a LEB128 index into the block's key table and the value; written in
// key order), 9 Container (one byte: the container type's byte code). A
// container reference keeps only its type: read back, it is the normal id of
// the op's peer and counter, where the i-th element of the list that is the
// op's own value takes counter + i (saturating), so the container inserted as
// the i-th element of a list insert gets the id of that insert's i-th atom.
// Counts above 2^28 are refused. Nested values are read with a work stack on
// the heap, so any depth the input holds is read without recursion.
//
// `Value` borrows its texts and bytes from the stream; `into_owned` copies
// them into shared buffers (an `OwnedValue`, kept by ops on containers of an
// unknown kind). Every failure is DecodeDataCorruptionError.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/encoding/owned_value.h"
#include "dorv/internal/encoding/value_register.h"

namespace dorv::internal {

// The most elements or entries one nested list or map may announce.
inline constexpr std::uint64_t kMaxNestedCount = std::uint64_t{1} << 28;

class ValueKind {
 public:
  enum class Tag : std::uint8_t {
    null,
    true_value,
    false_value,
    i64,
    double_value,
    string,
    binary,
    container_index,
    delete_one,
    delete_range,
    signed_delta,
    nested_value,
    mark_start,
    indexed_tree_move,
    move_elem,
    set_elem,
    tree_move_with_ids,
    unknown_kind,  // codes 17-127
  };

  // The kind of a value-type byte: its low 7 bits. Never fails.
  static constexpr ValueKind from_u8(std::uint8_t byte) { return ValueKind(byte & 0x7F); }
  static constexpr ValueKind of(Tag tag) { return ValueKind(static_cast<std::uint8_t>(tag)); }

  constexpr Tag tag() const {
    return code_ <= static_cast<std::uint8_t>(Tag::tree_move_with_ids) ? static_cast<Tag>(code_)
                                                                       : Tag::unknown_kind;
  }
  // The 7-bit code.
  constexpr std::uint8_t code() const { return code_; }
  // The value-type byte a writer puts in the op row: the code, with bit 7 set
  // for an unknown kind.
  constexpr std::uint8_t to_u8() const {
    return tag() == Tag::unknown_kind ? static_cast<std::uint8_t>(code_ | 0x80) : code_;
  }

  friend constexpr bool operator==(ValueKind, ValueKind) = default;

 private:
  explicit constexpr ValueKind(std::uint8_t code) : code_(code) {}
  std::uint8_t code_;
};

namespace value {

// The kinds whose payload borrows the stream's bytes; the others are the
// records of owned_value.h.
struct String {
  std::string_view text;  // valid UTF-8
  friend bool operator==(const String&, const String&) = default;
};
struct Binary {
  bytes::ByteView data;
  friend bool operator==(const Binary& a, const Binary& b) {
    return std::ranges::equal(a.data, b.data);
  }
};
struct UnknownKind {
  std::uint8_t kind = 0;  // the 7-bit code, 17-127
  bytes::ByteView data;
  friend bool operator==(const UnknownKind& a, const UnknownKind& b) {
    return a.kind == b.kind && std::ranges::equal(a.data, b.data);
  }
};

}  // namespace value

class ValueReader;

// One decoded value; the alternatives follow the kind codes 0-16, then the
// unknown kinds.
struct Value {
  using Variant =
      std::variant<owned_value::Null, owned_value::True, owned_value::False, owned_value::I64,
                   owned_value::Double, value::String, value::Binary, owned_value::ContainerIndex,
                   owned_value::DeleteOne, owned_value::DeleteRange, owned_value::SignedDelta,
                   owned_value::NestedValue, owned_value::MarkStart, owned_value::IndexedTreeMove,
                   owned_value::MoveElem, owned_value::SetElem, owned_value::TreeMoveWithIds,
                   value::UnknownKind>;
  Variant v;

  // Reads one value of `kind`. `keys` is the block's key table (MarkStart keys
  // and nested map keys); `peer` and `counter` are the op's id, for container
  // references inside nested values.
  static std::expected<Value, common::DorvError> decode(
      ValueKind kind, ValueReader& reader, std::span<const common::InternalString> keys,
      common::PeerID peer, common::Counter counter);

  ValueKind kind() const;
  // Texts, bytes and unknown-kind data copied into shared buffers.
  OwnedValue into_owned() &&;

  friend bool operator==(const Value&, const Value&) = default;
};

class ValueReader {
 public:
  explicit ValueReader(bytes::ByteView bytes) : rest_(bytes) {}

  bytes::ByteView rest() const { return rest_; }

  std::expected<std::uint64_t, common::DorvError> read_usize();
  std::expected<std::int64_t, common::DorvError> read_i64();
  std::expected<std::uint8_t, common::DorvError> read_u8();
  std::expected<double, common::DorvError> read_f64();
  // A LEB128 length and that many bytes, borrowed.
  std::expected<bytes::ByteView, common::DorvError> read_binary();
  std::expected<std::string_view, common::DorvError> read_str();

  // One nested value with the rule for the elements of a top-level list.
  std::expected<common::DorvValue, common::DorvError> read_value_type_and_content(
      std::span<const common::InternalString> keys, common::PeerID peer, common::Counter counter);

 private:
  // One nested value, every container reference in it taking the given id.
  std::expected<common::DorvValue, common::DorvError> recursive_read_value_type_and_content(
      std::span<const common::InternalString> keys, common::PeerID peer, common::Counter counter);
  // The count of a nested list or map, at most kMaxNestedCount.
  std::expected<std::uint64_t, common::DorvError> read_count();

  bytes::ByteView rest_;
};

class ValueWriter {
 public:
  // Appends one nested value, kind byte first; map keys are registered in
  // `keys` and written as their index, entries in key order. Answers the
  // bytes appended. Lists and maps of any depth are written without
  // recursion.
  std::size_t write_value_type_and_content(const common::DorvValue& value, KeyRegister& keys);
  // Appends a kept value's payload in the layout of its kind; its indexes are
  // copied as they are, MarkStart keys and nested map keys are registered.
  void write_owned(const OwnedValue& value, KeyRegister& keys);

  void write_usize(std::uint64_t v);
  void write_i64(std::int64_t v);
  void write_u8(std::uint8_t v) { bytes_.push_back(v); }
  void write_f64(double v);
  void write_binary(bytes::ByteView bytes);
  void write_str(std::string_view text) { write_binary(bytes::view_of(text)); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> take_bytes() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The kind of a kept value; its value-type byte is kind_of(value).to_u8().
ValueKind kind_of(const OwnedValue& value);

}  // namespace dorv::internal
