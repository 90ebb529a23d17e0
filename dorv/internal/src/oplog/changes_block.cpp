#include "dorv/internal/oplog/changes_block.h"

#include <algorithm>
#include <limits>

#include "dorv/base/panic.h"

namespace dorv::internal {

using common::Counter;
using common::Lamport;

namespace {

// Binary search over changes ordered by `start`: a change is greater when it
// starts above the target, less when it ends at or below it, equal otherwise.
// Answers the match, or the insertion point with found = false.
template <class Start>
std::pair<std::size_t, bool> search(const std::vector<Change>& changes, std::int64_t target,
                                    Start start) {
  std::size_t lo = 0, hi = changes.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::int64_t s = start(changes[mid]);
    if (s > target) {
      hi = mid;
    } else if (s + changes[mid].atom_len() <= target) {
      lo = mid + 1;
    } else {
      return {mid, true};
    }
  }
  return {lo, false};
}

}  // namespace

std::optional<std::size_t> ChangesBlock::change_index_of_counter(Counter counter) const {
  const auto [index, found] =
      search(*changes, counter, [](const Change& c) { return std::int64_t{c.id.counter}; });
  return found ? std::optional(index) : std::nullopt;
}

std::optional<std::size_t> ChangesBlock::change_index_at_or_before_lamport(Lamport lamport) const {
  const auto [index, found] =
      search(*changes, lamport, [](const Change& c) { return std::int64_t{c.lamport}; });
  if (found) {
    return index;
  }
  return index == 0 ? std::nullopt : std::optional(index - 1);
}

const Change& BlockChangeRef::change() const {
  return block->changes->at(change_index);
}

std::optional<OpInBlockRef> BlockChangeRef::get_op_with_counter(Counter counter) const {
  const Change& c = change();
  if (counter >= c.end_counter()) {
    return std::nullopt;
  }
  return OpInBlockRef{block, change_index, c.ops.search_atom_index(counter)};
}

std::optional<RichOp> RichOpBlockIter::next() {
  const Change& change = change_.change();
  while (op_index_ < change.ops.size()) {
    const Op& op = change.ops[op_index_++];
    const auto len = op.atom_len();
    if (len > static_cast<std::size_t>(std::numeric_limits<Counter>::max())) {
      base::panic("an op's atom length does not fit a 32-bit counter");
    }
    const auto clamp = [&](Counter c) {
      return static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t{c} - op.counter, 0,
                                                               static_cast<std::int64_t>(len)));
    };
    const std::size_t start = clamp(start_);
    const std::size_t end = clamp(end_);
    if (start == end) {
      continue;
    }
    const auto lamport =
        static_cast<Lamport>(change.lamport + static_cast<Lamport>(op.counter - change.id.counter));
    return RichOp::owned(op, change.id.peer, lamport, change.timestamp, start, end);
  }
  return std::nullopt;
}

}  // namespace dorv::internal
