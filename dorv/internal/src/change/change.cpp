/*
 * Measures a change in atoms, cuts a part out of it and decides whether a following change may be
 * joined to it. The length comes from the counters of the first and last op alone, so the ops must
 * be in counter order without gaps. Slicing takes its upper bound from that length and then checks
 * that the cut ops begin and end at the requested counters.
 */
#include "dorv/internal/change/change.h"

#include <algorithm>
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/internal/op/saturating.h"

namespace dorv::internal {

using common::Counter;
using common::ID;

namespace {

constexpr std::size_t kLinearSearchLimit = 8;

void assert_equal(std::int64_t left, std::int64_t right) {
  if (left != right) {
    base::panic("assertion `left == right` failed\n  left: " + std::to_string(left) +
                "\n right: " + std::to_string(right));
  }
}

}  // namespace

Counter Change::atom_len() const {
  if (ops.empty()) {
    return 0;
  }
  const auto last_len = ops.back().atom_len();
  // Computed in 64 bits so that a result too large for Counter is caught below instead of
  // wrapping. A first op at counter 10 and a last op at 14 with 3 atoms give 14 + 3 - 10 = 7.
  const std::int64_t len =
      std::int64_t{ops.back().counter} + static_cast<std::int64_t>(last_len) - ops.front().counter;
  if (last_len > std::numeric_limits<Counter>::max() || len > std::numeric_limits<Counter>::max() ||
      len < 0) {
    base::panic("the atom length of a change does not fit a 32-bit counter");
  }
  return static_cast<Counter>(len);
}

ID Change::id_last() const {
  return {id.peer, saturating_add(id.counter, std::int64_t{atom_len()} - 1)};
}

Change Change::slice(std::size_t from, std::size_t to) const {
  if (!(from < to)) {
    base::panic("assertion failed: from < to");
  }
  if (to > static_cast<std::size_t>(atom_len())) {
    base::panic("assertion failed: to <= self.atom_len()");
  }
  const std::int64_t start = std::int64_t{id.counter} + static_cast<std::int64_t>(from);
  const std::int64_t end = std::int64_t{id.counter} + static_cast<std::int64_t>(to);
  // Starting at 0 gives the same result, since the loop skips ops that end at or before `start`;
  // the search only saves steps in longer lists.
  std::size_t index = ops.size() < kLinearSearchLimit ? 0 : ops.search_atom_index(start);

  Change out;
  for (; index < ops.size(); ++index) {
    const Op& op = ops[index];
    if (op.end_counter() <= start) {
      continue;
    }
    if (op.counter >= end) {
      break;
    }
    const auto len = static_cast<std::int64_t>(op.atom_len());
    // For an op at counter 10 with 5 atoms and a slice over counters 12 to 14, the cuts are 2 and
    // 4; an op wholly inside the slice keeps its full length.
    const auto cut_from =
        static_cast<std::size_t>(std::clamp<std::int64_t>(start - op.counter, 0, len));
    const auto cut_to =
        static_cast<std::size_t>(std::clamp<std::int64_t>(end - op.counter, 0, len));
    if (cut_from == cut_to) {
      base::panic("assertion `left != right` failed: an overlapping op cut to nothing");
    }
    out.ops.push_unmerged(op.slice(cut_from, cut_to));
  }
  if (out.ops.empty()) {
    base::panic("assertion failed: !new_ops.is_empty()");
  }
  assert_equal(out.ops.front().counter, start);
  assert_equal(out.ops.back().end_counter(), end);

  out.id = {id.peer, saturating_add(id.counter, static_cast<std::int64_t>(from))};
  out.lamport = lamport + static_cast<common::Lamport>(from);
  out.timestamp = timestamp;
  out.commit_msg = commit_msg;
  // A part that begins later depends on the atom just before it: `from` 3 in a change at counter
  // 10 gives the dependency 12.
  out.deps =
      from == 0
          ? deps
          : Frontiers(ID{id.peer, saturating_add(id.counter, static_cast<std::int64_t>(from) - 1)});
  return out;
}

bool Change::can_merge_right(const Change& next, std::int64_t merge_interval) const {
  if (next.id.peer != id.peer || next.id.counter != end_counter()) {
    return false;
  }
  // The next change may depend on this peer only; joining would lose a dependency on another one.
  const auto dep = next.deps.as_single();
  if (!dep || dep->peer != id.peer) {
    return false;
  }
  // In 128 bits, so timestamps far apart never wrap into a small difference.
  const __int128 difference = static_cast<__int128>(next.timestamp) - timestamp;
  if (difference > merge_interval) {
    return false;
  }
  if (!commit_msg || !next.commit_msg) {
    return !commit_msg && !next.commit_msg;
  }
  return commit_msg == next.commit_msg || *commit_msg == *next.commit_msg;
}

ChangeMeta ChangeMeta::from_change(const Change& change) {
  return {change.lamport, change.id,         change.timestamp,
          change.deps,    change.atom_len(), change.commit_msg};
}

}  // namespace dorv::internal
