// The merge and slice rules of list operations.
//
// Two list ops merge when the later one continues the earlier: inserts whose
// positions and value ranges follow on (or two placeholder runs), text inserts
// cut from one buffer that touch, and deletions by the table in
// DeleteSpanWithId::is_mergable. A delete span is "single" (one element, no
// direction), forward (signed_len >= 2) or backward (signed_len <= -2).
#include "dorv/internal/op/list_op.h"

#include <algorithm>
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/internal/op/saturating.h"

namespace dorv::internal {

using common::Counter;

namespace {

constexpr const char* kUnreachable = "internal error: entered unreachable code";

enum class Shape { single, forward, backward };

// A length of 0 would come out as backward, as the last test asks only for a positive sign.
Shape shape_of(const DeleteSpan& span) {
  if (span.signed_len == 1 || span.signed_len == -1) {
    return Shape::single;
  }
  return span.signed_len > 0 ? Shape::forward : Shape::backward;
}

// Negates in unsigned arithmetic, because the lowest int64 has no positive counterpart and a
// signed negation would overflow.
std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// The byte offset of the `chars`-th character of UTF-8 `text`.
std::size_t byte_offset_of(bytes::ByteView text, std::size_t chars) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < chars; ++i) {
    if (offset >= text.size()) {
      base::panic("unicode index should be valid");
    }
    const std::uint8_t lead = text[offset];
    // The lead byte tells the width of a character. In "aéb" the second character ends at offset
    // 3: one byte for the first, two for the next.
    offset += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  // The loop tests only where a character starts, so a last one cut short is caught here. An
  // offset equal to the size is valid and means the end.
  if (offset > text.size()) {
    base::panic("unicode index should be valid");
  }
  return offset;
}

// The rule for list operations of length 1: the whole is the only slice they have.
void require_unit_slice(std::size_t from, std::size_t to) {
  if (from != 0 || to != 1) {
    base::panic("assertion failed: from == 0 && to == 1");
  }
}

}  // namespace

std::size_t DeleteSpan::atom_len() const {
  return static_cast<std::size_t>(magnitude(signed_len));
}

// Joins positions and direction only; the ids are checked by DeleteSpanWithId::is_mergable
// beforehand. `pos` stays that of the first span, and positions that do not continue cause a
// panic.
void DeleteSpan::merge(const DeleteSpan& next) {
  const bool self_single = magnitude(signed_len) == 1;
  const bool next_single = magnitude(next.signed_len) == 1;
  if (self_single && next_single) {
    // Deleting at 5 twice removes two neighbours, as the next one slides into place: forward, {5,
    // 2}. Deleting at 5 and then 4 goes backward: {5, -2}.
    if (pos == next.pos) {
      signed_len = 2;
    } else if (pos == next.pos + 1) {
      signed_len = -2;
    } else {
      base::panic(kUnreachable);
    }
    return;
  }
  if (self_single) {
    if (pos != next.prev_pos()) {
      base::panic("assertion failed: self.pos == other.prev_pos()");
    }
    // A single has no direction, so it takes that of the next span: a single at 6 before {5, -3}
    // becomes {6, -4}.
    signed_len = next.signed_len > 0 ? next.signed_len + 1 : next.signed_len - 1;
    return;
  }
  if (next_single) {
    if (next_pos() != next.pos) {
      base::panic("assertion failed: self.next_pos() == other.pos");
    }
    // The longer span sets the direction, and the single adds one step to it: {5, 3} and a single
    // at 5 make {5, 4}.
    signed_len = signed_len >= 1 ? signed_len + 1 : signed_len - 1;
    return;
  }
  if (next_pos() != next.pos || is_forward() != next.is_forward()) {
    base::panic(
        "assertion failed: self.next_pos() == other.pos && self.direction() == "
        "other.direction()");
  }
  // The signs agree here, so the lengths simply add: {9, -2} followed by {7, -3} gives {9, -5}.
  signed_len += next.signed_len;
}

// Two things must continue: the positions and the counters of the deleted elements. `id_start` is
// the lowest counter of a span in either direction, so going forward the next span starts where
// this one ends, and going backward it ends where this one starts.
bool DeleteSpanWithId::is_mergable(const DeleteSpanWithId& next) const {
  if (id_start.peer != next.id_start.peer) {
    return false;
  }
  const DeleteSpan& a = span;
  const DeleteSpan& b = next.span;
  const Counter ac = id_start.counter;
  const Counter bc = next.id_start.counter;
  const auto a_len = static_cast<std::int64_t>(a.atom_len());
  const auto b_len = static_cast<std::int64_t>(b.atom_len());
  // Saturating, so that a sum near the counter limit does not overflow.
  const auto sat = [](Counter c, std::int64_t n) { return saturating_add(c, n); };
  switch (shape_of(a)) {
    case Shape::single:
      switch (shape_of(b)) {
        case Shape::single:
          // A single at 5 with counter 10 goes with one at 5 with counter 11 (forward), or with
          // one at 4 with counter 9 (backward).
          return (a.pos == b.pos && sat(ac, 1) == bc) || (a.pos == b.pos + 1 && sat(bc, 1) == ac);
        case Shape::forward:
          return a.pos == b.pos && sat(ac, 1) == bc;
        case Shape::backward:
          // Here `b` lies just below: counter 10 at position 5 continues into a `b` at position 4
          // that starts at counter 7 with length 3, as 7 + 3 is 10.
          return a.pos == b.pos + 1 && ac == sat(bc, b_len);
      }
      break;
    case Shape::forward:
      if (shape_of(b) == Shape::backward) {
        return false;
      }
      // Serves both a single and a forward `b`; a single after a forward span has to repeat the
      // position, as a step down would turn the direction.
      return a.pos == b.pos && sat(ac, a_len) == bc;
    case Shape::backward:
      switch (shape_of(b)) {
        case Shape::single:
          return a.pos + a.signed_len == b.pos && sat(bc, 1) == ac;
        case Shape::backward:
          // {9, -2} from counter 20 ends at position 7, so a `b` of {7, -3} has to start at
          // counter 17.
          return a.pos + a.signed_len == b.pos && ac == sat(bc, b_len);
        case Shape::forward:
          return false;
      }
      break;
  }
  return false;
}

void DeleteSpanWithId::merge(const DeleteSpanWithId& next) {
  // Going forward the own counter is the lower one; going backward the next span brings it.
  id_start.counter = std::min(id_start.counter, next.id_start.counter);
  span.merge(next.span);
}

// Expects `from` to be below `to` and within the length, which Op::slice checks before it gets
// here.
DeleteSpanWithId DeleteSpanWithId::slice(std::size_t from, std::size_t to) const {
  DeleteSpanWithId out = *this;
  const auto width = static_cast<std::int64_t>(to - from);
  if (span.signed_len > 0) {
    // The position stays, because each deletion pulls the following elements to the same place;
    // only the counter moves on.
    out.id_start.counter = saturating_add(id_start.counter, static_cast<std::int64_t>(from));
    out.span.signed_len = width;
  } else {
    // The first element deleted backward has the highest counter, so the cut counts from the far
    // end. {9, -5} from counter 20 removes 24 down to 20; slice(1, 3) keeps 23 and 22, giving
    // counter 22, position 8 and length -2.
    out.id_start.counter = saturating_add(
        id_start.counter, static_cast<std::int64_t>(atom_len()) - static_cast<std::int64_t>(to));
    out.span.pos = span.pos - static_cast<std::int64_t>(from);
    out.span.signed_len = -width;
  }
  return out;
}

std::size_t InnerListOp::atom_len() const {
  return std::visit(
      [](const auto& op) -> std::size_t {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, list_op::Insert>) {
          return op.slice.atom_len();
        } else if constexpr (std::is_same_v<T, list_op::InsertText>) {
          // Counts characters, not bytes, as each character takes one counter.
          return op.unicode_len;
        } else if constexpr (std::is_same_v<T, DeleteSpanWithId>) {
          return op.atom_len();
        } else {
          return 1;
        }
      },
      v_);
}

bool InnerListOp::is_mergable(const InnerListOp& next) const {
  if (const auto* a = get<list_op::Insert>()) {
    const auto* b = next.get<list_op::Insert>();
    if (!b || a->pos + a->slice.atom_len() != b->pos) {
      return false;
    }
    // Placeholder runs name no values, so adjoining positions are enough. Real ranges must touch
    // as well: 10..12 at position 3 goes with 12..15 at position 5.
    return (a->slice.is_placeholder() && b->slice.is_placeholder()) ||
           a->slice.end == b->slice.start;
  }
  if (const auto* a = get<list_op::InsertText>()) {
    const auto* b = next.get<list_op::InsertText>();
    // Position, bytes and character offset must all follow on. The sums are taken in 64 bits so
    // that they cannot wrap.
    return b && std::uint64_t{a->pos} + a->unicode_len == b->pos &&
           a->slice.is_mergable(b->slice) &&
           std::uint64_t{a->unicode_start} + a->unicode_len == b->unicode_start;
  }
  if (const auto* a = get<DeleteSpanWithId>()) {
    const auto* b = next.get<DeleteSpanWithId>();
    return b && a->is_mergable(*b);
  }
  // Moves, sets and style operations are never merged.
  return false;
}

// Call it only after is_mergable: a different kind panics, but insert positions and value ranges
// are not tested again.
void InnerListOp::merge(const InnerListOp& next) {
  if (auto* a = std::get_if<list_op::Insert>(&v_)) {
    const auto* b = next.get<list_op::Insert>();
    if (!b) {
      base::panic(kUnreachable);
    }
    if (a->slice.is_placeholder()) {
      // Only the length of the next run counts here, since its bounds do not continue this one's.
      a->slice.end += b->slice.end - b->slice.start;
    } else {
      a->slice.end = b->slice.end;
    }
    return;
  }
  if (auto* a = std::get_if<list_op::InsertText>(&v_)) {
    const auto* b = next.get<list_op::InsertText>();
    if (!b) {
      base::panic(kUnreachable);
    }
    a->slice.merge(b->slice);
    // Has to grow along with the bytes, because slice() compares the two to tell whether the text
    // is pure ASCII.
    a->unicode_len += b->unicode_len;
    return;
  }
  if (auto* a = std::get_if<DeleteSpanWithId>(&v_)) {
    const auto* b = next.get<DeleteSpanWithId>();
    if (!b) {
      base::panic(kUnreachable);
    }
    a->merge(*b);
    return;
  }
  base::panic(kUnreachable);
}

InnerListOp InnerListOp::slice(std::size_t from, std::size_t to) const {
  if (const auto* insert = get<list_op::Insert>()) {
    list_op::Insert out = *insert;
    if (insert->slice.is_placeholder()) {
      // A placeholder is cut by width alone: 2..5 ends 3 past PLACEHOLDER_START.
      out.slice.end = SliceRange::PLACEHOLDER_START + static_cast<std::uint32_t>(to - from);
    } else {
      // Both bounds count from the original start: 40..45 cut to 1..3 becomes 41..43, and the
      // position moves up by 1.
      out.slice.start = insert->slice.start + static_cast<std::uint32_t>(from);
      out.slice.end = insert->slice.start + static_cast<std::uint32_t>(to);
    }
    out.pos += from;
    return out;
  }
  if (const auto* text = get<list_op::InsertText>()) {
    list_op::InsertText out = *text;
    std::size_t byte_from = from;
    std::size_t byte_to = to;
    // As many bytes as characters means each takes one byte, so character offsets serve as byte
    // offsets. Otherwise they are found by walking the text.
    if (text->slice.size() != text->unicode_len) {
      byte_from = byte_offset_of(text->slice.bytes(), from);
      // The end of the text is known, which saves a second walk over all of it.
      byte_to =
          to == text->unicode_len ? text->slice.size() : byte_offset_of(text->slice.bytes(), to);
    }
    out.slice = text->slice.slice(byte_from, byte_to);
    out.unicode_start += static_cast<std::uint32_t>(from);
    out.unicode_len = static_cast<std::uint32_t>(to - from);
    out.pos += static_cast<std::uint32_t>(from);
    return out;
  }
  if (const auto* del = get<DeleteSpanWithId>()) {
    return del->slice(from, to);
  }
  require_unit_slice(from, to);
  return *this;
}

std::string to_debug_string(const SliceRange& range) {
  return "SliceRange(" + std::to_string(range.start) + ".." + std::to_string(range.end) + ")";
}

std::string to_debug_string(const DeleteSpan& span) {
  return "DeleteSpan { pos: " + std::to_string(span.pos) +
         ", signed_len: " + std::to_string(span.signed_len) + " }";
}

std::string to_debug_string(const DeleteSpanWithId& span) {
  return "DeleteSpanWithId { id_start: " + common::to_string(span.id_start) +
         ", span: " + to_debug_string(span.span) + " }";
}

std::string to_debug_string(const InnerListOp& op) {
  using std::to_string;
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, list_op::Insert>) {
          return "Insert { slice: " + to_debug_string(v.slice) + ", pos: " + to_string(v.pos) +
                 " }";
        } else if constexpr (std::is_same_v<T, list_op::InsertText>) {
          return "InsertText { slice: " + to_debug_string(v.slice) +
                 ", unicode_start: " + to_string(v.unicode_start) +
                 ", unicode_len: " + to_string(v.unicode_len) + ", pos: " + to_string(v.pos) + " }";
        } else if constexpr (std::is_same_v<T, DeleteSpanWithId>) {
          return "Delete(" + to_debug_string(v) + ")";
        } else if constexpr (std::is_same_v<T, list_op::Move>) {
          return "Move { from: " + to_string(v.from) +
                 ", elem_id: " + common::to_debug_string(v.elem_id) + ", to: " + to_string(v.to) +
                 " }";
        } else if constexpr (std::is_same_v<T, list_op::Set>) {
          return "Set { elem_id: " + common::to_debug_string(v.elem_id) +
                 ", value: " + common::to_debug_string(v.value) + " }";
        } else if constexpr (std::is_same_v<T, list_op::StyleStart>) {
          return "StyleStart { start: " + to_string(v.start) + ", end: " + to_string(v.end) +
                 ", key: " + common::to_debug_string(v.key) +
                 ", value: " + common::to_debug_string(v.value) +
                 ", info: TextStyleInfoFlag { data: " + to_string(v.info.data) + " } }";
        } else {
          // Prints StyleEnd for whatever has no branch above, so a new kind of list operation
          // needs its own.
          return "StyleEnd";
        }
      },
      op.variant());
}

}  // namespace dorv::internal
