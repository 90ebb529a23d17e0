/*
 * Folds an insert into the one before it when both are adjoining ranges of one peer with unbroken
 * ids, so that one slice stands for both.
 */
#include "dorv/internal/delta/seq.h"

namespace dorv::internal::seq_detail {

bool try_join_insert(SliceWithId& last, const SliceWithId& next) {
  auto* a = std::get_if<SliceRange>(&last.values);
  const auto* b = std::get_if<SliceRange>(&next.values);
  if (!a || !b || a->end != b->start || last.id.peer != next.id.peer)
    return false;
  // Taken before the end moves, and added in 64 bits so that counters near their limit cannot
  // wrap.
  const auto len = static_cast<std::int64_t>(last.length());
  if (std::int64_t{next.id.counter} != std::int64_t{last.id.counter} + len ||
      std::int64_t{next.id.lamport} != std::int64_t{last.id.lamport} + len)
    return false;
  a->end = b->end;
  return true;
}

}  // namespace dorv::internal::seq_detail
