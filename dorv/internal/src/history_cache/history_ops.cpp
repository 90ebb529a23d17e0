/*
 * Resolves an id in two steps, change block first, then operation, and answers nothing if either
 * misses.
 */
#include "history_ops.h"

namespace dorv::internal::history {

std::optional<OpAt> op_at(const ChangeStore& store, common::ID id) {
  const std::optional<BlockChangeRef> change = store.get_change(id);
  if (!change)
    return std::nullopt;
  std::optional<OpInBlockRef> op = change->get_op_with_counter(id.counter);
  if (!op)
    return std::nullopt;
  const Change& c = change->change();
  // Counter and Lamport advance together inside a change: from counter 5 at Lamport 20, counter 7
  // is at 22.
  return OpAt{std::move(*op), c.lamport + static_cast<common::Lamport>(id.counter - c.id.counter)};
}

}  // namespace dorv::internal::history
