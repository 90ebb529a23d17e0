// Atom lengths and the joining of event hints.
#include "dorv/internal/txn/event_hint.h"

#include <cstdlib>

#include "dorv/base/panic.h"

namespace dorv::internal {

// Tells whether two deletions made one after the other can be joined into one span. The sign of a
// length is its direction, and a length of 1 or -1 fits either direction. Two single deletions
// join when the second is at the same position, as in 5 then 5 (forward), or one before it, as in
// 5 then 4 (backward).
bool delete_spans_continue(const DeleteSpan& first, const DeleteSpan& second) {
  const std::int64_t p = first.pos;
  const std::int64_t e = first.signed_len;
  const std::int64_t q = second.pos;
  const std::int64_t f = second.signed_len;
  const bool first_single = e == 1 || e == -1;
  const bool second_single = f == 1 || f == -1;
  if (first_single && second_single) {
    return p == q || p == q + 1;
  }
  // The longer second span sets the direction. After a single deletion at 5, a span of 3 must
  // start at 5 and a span of -3 at 4.
  if (first_single) {
    return f > 0 ? p == q : p == q + 1;
  }
  // Here the first span sets it. A span of -3 at 5 covers 3 to 5, so the next deletion must be at
  // 2; a span of 3 at 5 needs the next one at 5 again.
  if (second_single) {
    return e < 0 ? p + e == q : p == q;
  }
  if (e <= 0) {
    return p + e == q && f <= 0;
  }
  return p == q && f > 0;
}

// The length must match the atoms of the ops the hint stands for, because pair_hints hands out ops
// by this number. Kinds not listed here count as one atom.
std::size_t EventHint::atom_len() const {
  if (const auto* t = std::get_if<InsertText>(&v)) {
    return t->unicode_len;
  }
  if (const auto* t = std::get_if<DeleteText>(&v)) {
    return t->unicode_len;
  }
  if (const auto* l = std::get_if<InsertList>(&v)) {
    return l->len;
  }
  if (const auto* l = std::get_if<DeleteList>(&v)) {
    return static_cast<std::size_t>(std::llabs(l->span.signed_len));
  }
  return 1;
}

bool EventHint::can_merge(const EventHint& next) const {
  if (const auto* a = std::get_if<InsertText>(&v)) {
    const auto* b = std::get_if<InsertText>(&next.v);
    // Positions advance by event_len, not by unicode_len, and text with different styles stays in
    // separate hints.
    return b && a->pos + a->event_len == b->pos && a->styles == b->styles;
  }
  if (const auto* a = std::get_if<DeleteText>(&v)) {
    const auto* b = std::get_if<DeleteText>(&next.v);
    return b && delete_spans_continue(a->span, b->span);
  }
  if (const auto* a = std::get_if<DeleteList>(&v)) {
    const auto* b = std::get_if<DeleteList>(&next.v);
    return b && delete_spans_continue(a->span, b->span);
  }
  if (const auto* a = std::get_if<InsertList>(&v)) {
    const auto* b = std::get_if<InsertList>(&next.v);
    return b && a->pos + a->len == b->pos;
  }
  return false;
}

// Call it only after can_merge has returned true. It checks that the kinds match but not that the
// positions do, and hints of different or unmergeable kinds panic.
void EventHint::merge_right(const EventHint& next) {
  if (auto* a = std::get_if<InsertText>(&v); a && std::holds_alternative<InsertText>(next.v)) {
    const auto& b = std::get<InsertText>(next.v);
    a->event_len += b.event_len;
    a->unicode_len += b.unicode_len;
    return;
  }
  if (auto* a = std::get_if<DeleteText>(&v); a && std::holds_alternative<DeleteText>(next.v)) {
    const auto& b = std::get<DeleteText>(next.v);
    a->unicode_len += b.unicode_len;
    a->span.merge(b.span);
    return;
  }
  if (auto* a = std::get_if<DeleteList>(&v); a && std::holds_alternative<DeleteList>(next.v)) {
    a->span.merge(std::get<DeleteList>(next.v).span);
    return;
  }
  if (auto* a = std::get_if<InsertList>(&v); a && std::holds_alternative<InsertList>(next.v)) {
    a->len += std::get<InsertList>(next.v).len;
    return;
  }
  base::panic("internal error: entered unreachable code");
}

}  // namespace dorv::internal
