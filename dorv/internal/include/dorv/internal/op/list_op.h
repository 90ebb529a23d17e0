// `InnerListOp`: the stored form of an operation on a list, a movable list or
// a text, and the records it is made of. Every list operation covers a run of
// consecutive counters, its atoms (an insert of five values is five atoms), so
// two operations that continue each other merge into one and any sub-range of
// atoms can be cut out as a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "dorv/bytes/bytes.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"

namespace dorv::internal {

// A half-open range of indexes into the shared arena's value list. A start of
// 0x7FFFFFFF marks a placeholder run: it stands for end - start atoms whose
// values are not held; slicing keeps the start and only shortens the run, and
// two placeholder runs always merge.
struct SliceRange {
  static constexpr std::uint32_t PLACEHOLDER_START = 0x7FFF'FFFF;

  std::uint32_t start = 0;
  std::uint32_t end = 0;

  bool is_placeholder() const { return start == PLACEHOLDER_START; }
  // end - start, 0 for a reversed range.
  std::size_t atom_len() const { return end < start ? 0 : end - start; }

  friend bool operator==(const SliceRange&, const SliceRange&) = default;
};

// |signed_len| elements deleted one after another. Forward (signed_len > 0):
// every deletion at pos, covering pos .. pos + len - 1. Backward (< 0, as
// repeated backspace): the first at pos, each next one a position lower,
// covering pos - len + 1 .. pos. A span of one has no direction.
struct DeleteSpan {
  std::int64_t pos = 0;
  std::int64_t signed_len = 0;

  std::size_t atom_len() const;
  bool is_forward() const { return signed_len > 0; }
  // Where the next deletion of this run would happen.
  std::int64_t next_pos() const { return signed_len > 0 ? pos : pos + signed_len; }
  // The position a preceding single deletion would have had.
  std::int64_t prev_pos() const { return signed_len > 0 ? pos : pos + 1; }
  // Joins a following span; stops the program when it does not continue
  // this one.
  void merge(const DeleteSpan& next);

  friend bool operator==(const DeleteSpan&, const DeleteSpan&) = default;
};

// A deleted span with the ids of the elements it deletes: counters
// id_start.counter .. + len - 1 of id_start.peer, ascending with the
// deletions of a forward span and descending with those of a backward one (so
// id_start is then the id of the leftmost element).
struct DeleteSpanWithId {
  common::ID id_start;
  DeleteSpan span;

  std::size_t atom_len() const { return span.atom_len(); }
  bool is_mergable(const DeleteSpanWithId& next) const;
  void merge(const DeleteSpanWithId& next);
  DeleteSpanWithId slice(std::size_t from, std::size_t to) const;

  friend bool operator==(const DeleteSpanWithId&, const DeleteSpanWithId&) = default;
};

// One byte of style behaviour carried by a style start, copied unchanged.
// Bit 0x02: text typed right at the start of the styled range joins it;
// bit 0x04: text typed right at its end joins it. The other bits mean
// nothing here but are kept, encoded and compared with the byte.
struct TextStyleInfoFlag {
  static constexpr std::uint8_t EXPAND_BEFORE = 0x02;
  static constexpr std::uint8_t EXPAND_AFTER = 0x04;

  std::uint8_t data = 0;

  bool expand_before() const { return (data & EXPAND_BEFORE) != 0; }
  bool expand_after() const { return (data & EXPAND_AFTER) != 0; }
  friend bool operator==(const TextStyleInfoFlag&, const TextStyleInfoFlag&) = default;
};

// TextStyleInfo { data: 0b00000110, expand_before: true, expand_after: true }
std::string to_debug_string(const TextStyleInfoFlag& flag);

namespace list_op {

// Insert the arena values `slice` at `pos`.
struct Insert {
  SliceRange slice;
  std::uint64_t pos = 0;
  friend bool operator==(const Insert&, const Insert&) = default;
};
// Insert text at `pos`. `unicode_start` is the Unicode offset of the slice's
// first character in the text store it was cut from, `unicode_len` its number
// of Unicode scalar values.
struct InsertText {
  bytes::BytesSlice slice;
  std::uint32_t unicode_start = 0;
  std::uint32_t unicode_len = 0;
  std::uint32_t pos = 0;
  friend bool operator==(const InsertText&, const InsertText&) = default;
};
struct Move {
  std::uint32_t from = 0;
  common::IdLp elem_id;
  std::uint32_t to = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Set {
  common::IdLp elem_id;
  common::DorvValue value;
  friend bool operator==(const Set&, const Set&) = default;
};
struct StyleStart {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  common::InternalString key;
  common::DorvValue value;
  TextStyleInfoFlag info;
  friend bool operator==(const StyleStart&, const StyleStart&) = default;
};
struct StyleEnd {
  friend bool operator==(const StyleEnd&, const StyleEnd&) = default;
};

}  // namespace list_op

class InnerListOp {
 public:
  // The seven kinds, in this order.
  using Variant = std::variant<list_op::Insert, list_op::InsertText, DeleteSpanWithId,
                               list_op::Move, list_op::Set, list_op::StyleStart, list_op::StyleEnd>;

  template <class T>
  InnerListOp(T value) : v_(std::move(value)) {}  // NOLINT: each kind is a list op

  const Variant& variant() const { return v_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v_);
  }

  // Insert: the slice's length; InsertText: unicode_len; Delete: |signed_len|;
  // every other kind: 1.
  std::size_t atom_len() const;
  // Whether `next` continues this op so the two can become one (see the
  // merge rules in list_op.cpp).
  bool is_mergable(const InnerListOp& next) const;
  // Extends this op by `next`; a pair that is not mergeable stops the program.
  void merge(const InnerListOp& next);
  // Atoms from .. to - 1 as a new op; bounds the caller checked.
  InnerListOp slice(std::size_t from, std::size_t to) const;

  friend bool operator==(const InnerListOp&, const InnerListOp&) = default;

 private:
  Variant v_;
};

// Debug texts: struct form with the fields in declaration order; Delete in
// tuple form, StyleEnd as its bare name, SliceRange as "SliceRange(a..b)".
std::string to_debug_string(const SliceRange& range);
std::string to_debug_string(const DeleteSpan& span);
std::string to_debug_string(const DeleteSpanWithId& span);
std::string to_debug_string(const InnerListOp& op);

}  // namespace dorv::internal
