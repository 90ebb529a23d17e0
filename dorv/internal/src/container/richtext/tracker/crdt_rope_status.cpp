// The rope's status changes: deletions, batches of status updates for
// version changes, and the difference between the two statuses.
#include <algorithm>
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/internal/container/richtext/tracker/crdt_rope.h"

namespace dorv::internal::tracker {

namespace {

// The sum is taken in 64 bits, so it cannot overflow before it is capped. Only the upper end is
// capped: a counter three below the largest, plus 10, gives the largest.
common::Counter saturating_add(common::Counter c, std::int64_t n) {
  const std::int64_t sum = std::int64_t{c} + n;
  return static_cast<common::Counter>(
      std::min<std::int64_t>(sum, std::numeric_limits<common::Counter>::max()));
}

// The delete step on one active span: it counts one deletion and, when it
// has no true identity yet, takes the one the deletion names; the name moves
// on past it.
struct DeleteStep {
  // Names the next element to delete, so one step must meet the spans in document order and keep
  // its state between them.
  common::ID target;
  const OnDeleted& on_deleted;

  void operator()(FugueSpan& span) {
    if (!span.is_activated())
      base::panic("assertion failed: elem.is_activated()");
    // The callback runs before any field changes, so it sees the span still active and with the
    // real_id it had before this deletion.
    on_deleted(span);
    span.status.delete_times = 1;
    if (!span.real_id) {
      // One id is enough for a whole span: it names the first element, and real_id_at counts the
      // others from it.
      span.real_id = common::CompactId::try_from(target);
      if (!span.real_id)
        base::panic("a deletion names the id " + common::to_string(target) +
                    ", which has no compact form");
    }
    // Moves on even when the span already had a real_id, to stay in step with the positions. With
    // target counter 10 and spans of 3 and 2 elements, the first is matched with 10 and the second
    // with 13.
    target.counter = saturating_add(target.counter, static_cast<std::int64_t>(span.rle_len()));
  }
};

// What an update does to the statuses of its range.
struct StatusChange {
  // Left empty, the future flag stays as it is; this differs from false, which clears it.
  std::optional<bool> set_future;
  std::int16_t delete_times_diff = 0;
  friend bool operator==(const StatusChange&, const StatusChange&) = default;
};

using RangeUpdate = btree::LeafRangeUpdate<StatusChange>;

// Joins each update with the one before it when both are of one leaf, their
// ranges meet and they change the statuses alike, as the consecutive
// fragments of one inserted run do: the leaf is cut only where its statuses
// come to differ, not at every boundary of the id index's fragments.
void join_meeting_updates(std::vector<RangeUpdate>& entries) {
  // Entries below kept are final and i reads ahead of it, so the vector is packed in place. Only
  // the last kept entry is compared, so updates that meet but are not neighbours in the list stay
  // separate.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept > 0) {
      RangeUpdate& last = entries[kept - 1];
      const RangeUpdate& next = entries[i];
      // The ranges may meet at either end, since a run can arrive in ascending or descending
      // order. Alike updates of 0..256 and 256..300 in one leaf become 0..300.
      if (last.leaf == next.leaf && last.arg == next.arg &&
          (last.end == next.start || next.end == last.start)) {
        last.start = std::min(last.start, next.start);
        last.end = std::max(last.end, next.end);
        continue;
      }
    }
    if (kept != i)
      entries[kept] = std::move(entries[i]);
    ++kept;
  }
  entries.resize(kept);
}

}  // namespace

std::string to_debug_string(const Cache& cache) {
  return "Cache { len: " + std::to_string(cache.len) +
         ", changed_num: " + std::to_string(cache.changed_num) + " }";
}

std::string to_debug_string(const CrdtRopeDelta& item) {
  if (const auto* r = std::get_if<CrdtRopeRetain>(&item))
    return "Retain(" + std::to_string(r->len) + ")";
  if (const auto* d = std::get_if<CrdtRopeDeleteItem>(&item))
    return "Delete(" + std::to_string(d->len) + ")";
  const auto& i = std::get<CrdtRopeInsert>(item);
  return "Insert { chunk: " + to_debug_string(i.chunk) + ", id: " + common::to_string(i.id) +
         ", lamport: " + (i.lamport ? "Some(" + std::to_string(*i.lamport) + ")" : "None") + " }";
}

std::vector<btree::LeafIndex> CrdtRope::delete_range(common::ID target_start_id, std::size_t pos,
                                                     std::size_t len, bool reverse,
                                                     const OnDeleted& on_deleted) {
  std::vector<btree::LeafIndex> splits;
  if (len == 0)
    return splits;
  // Checked before anything is cut, and before the positions are narrowed to 32 bits for the
  // queries below.
  if (pos + len > this->len())
    base::panic("a deletion of " + std::to_string(pos) + ".." + std::to_string(pos + len) +
                " past the tracker rope's " + std::to_string(this->len()) + " active elements");
  if (reverse && len > 1) {
    // Goes from the last position to the first, because each deletion shifts the active elements
    // behind it and leaves those before it in place. With pos 5, len 3 and start counter 10,
    // position 7 is deleted as 12, then 6 as 11, then 5 as 10.
    for (std::size_t o = len; o-- > 0;) {
      const common::ID target{target_start_id.peer, saturating_add(target_start_id.counter,
                                                                   static_cast<std::int64_t>(o))};
      const std::vector<btree::LeafIndex> part =
          delete_range(target, pos + o, 1, false, on_deleted);
      splits.insert(splits.end(), part.begin(), part.end());
    }
    return splits;
  }

  DeleteStep step{target_start_id, on_deleted};
  // The start leans to the right at a boundary and the end further down leans to the left, so that
  // the range does not take in a neighbouring span of which it deletes nothing.
  const btree::Cursor start =
      tree_.query_with_finder_return(ActiveLenQueryPreferRight(static_cast<std::int32_t>(pos)))
          .first->cursor;
  // The whole deletion lies in one span, which is cut into at most three pieces. For a span of 10
  // with offset 4 and len 3, the test is 10 >= 7 and the pieces have 4, 3 and 3 elements; the two
  // that follow the first become new leaves.
  if (elem(start.leaf).rle_len() >= start.offset + len) {
    const btree::LeafUpdateOutcome out = tree_.update_leaf(start.leaf, [&](FugueSpan& e) {
      btree::UpdateSplit<FugueSpan> pieces =
          e.update_with_split(start.offset, start.offset + len, step);
      return btree::ElemChange<FugueSpan>{true, std::move(pieces.first), std::move(pieces.second)};
    });
    splits.assign(out.new_leaves.begin(), out.new_leaves.end());
    return splits;
  }

  const btree::Cursor end =
      tree_.query_with_finder_return(ActiveLenQueryPreferLeft(static_cast<std::int32_t>(pos + len)))
          .first->cursor;
  const btree::NewLeaves cut = tree_.update(start, end, [&](FugueSpan& e) -> std::optional<Cache> {
    // Spans that are already inactive can lie between the active ones. They are passed over
    // without running the step, so they use up none of the deletion's ids.
    if (!e.is_activated())
      return std::nullopt;
    const auto n = static_cast<std::int32_t>(e.rle_len());
    step(e);
    // The active length falls by the span's size, while the count of changed spans stays, as the
    // step does not touch diff_status.
    return Cache{-n, 0};
  });
  splits.assign(cut.begin(), cut.end());
  return splits;
}

std::vector<btree::LeafIndex> CrdtRope::update(std::span<const LeafUpdate> updates,
                                               bool with_diff_status) {
  if (updates.empty())
    return {};
  std::vector<RangeUpdate> entries;
  entries.reserve(updates.size());
  for (const LeafUpdate& u : updates) {
    const FugueSpan& e = elem(u.leaf);
    const common::CounterSpan& c = u.id_span.counter;
    // A backwards span covers the same ids as the ascending one.
    const std::int64_t lo = c.is_forward() ? c.start : std::int64_t{c.end} + 1;
    // With a span from 9 down to 4, its end excluded, lo is 5 and hi is 10.
    const std::int64_t hi = c.is_forward() ? c.end : std::int64_t{c.start} + 1;
    const auto len = static_cast<std::int64_t>(e.rle_len());
    // Turns ids into offsets within the leaf and drops what lies outside it. For a leaf of ids
    // 100..110, an update of 95..104 becomes 0..4.
    const std::int64_t from = std::clamp<std::int64_t>(lo - e.id.counter, 0, len);
    const std::int64_t to = std::clamp<std::int64_t>(hi - e.id.counter, 0, len);
    // An empty range after clamping means the leaf holds none of the ids. The checks run for the
    // whole batch before the tree is touched.
    if (u.id_span.peer != e.id.peer || from >= to)
      base::panic("a status update for " + common::to_debug_string(u.id_span) +
                  " names a leaf that does not hold those ids: " + to_debug_string(e));
    entries.push_back({u.leaf, static_cast<std::size_t>(from), static_cast<std::size_t>(to),
                       StatusChange{u.set_future, u.delete_times_diff}});
  }
  join_meeting_updates(entries);
  // The ranges go in as one batch because they are offsets into the leaves as they stand now;
  // cutting a leaf between two of them would make the later offsets wrong.
  return tree_.update_leaves_with_arg_in_ranges(
      std::move(entries), [with_diff_status](FugueSpan& e, const StatusChange& u) {
        Status* target = &e.status;
        if (with_diff_status) {
          // The second status starts as a copy of the first, and later updates of the batch or of
          // further calls add to that copy. The first stays untouched, so get_diff can compare the
          // two.
          if (!e.diff_status)
            e.diff_status = e.status;
          target = &*e.diff_status;
        }
        if (u.set_future)
          target->future = *u.set_future;
        // The sum is cut back to 16 bits, which makes negative differences work: 3 and -1 add up
        // as 3 + 65535 = 65538, which comes out as 2.
        target->delete_times =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(target->delete_times) +
                                      static_cast<std::uint16_t>(u.delete_times_diff));
      });
}

void CrdtRope::clear_diff_status() {
  tree_.update_cache_and_elem_with_filter(
      [](Cache& c) {
        // A count of zero means no span below carries a second status, so that part of the tree is
        // left alone.
        if (c.changed_num <= 0)
          return false;
        c.changed_num = 0;
        return true;
      },
      [](FugueSpan& e) { e.diff_status.reset(); });
}

// Lists the edits that lead from `status` to `diff_status`, or the other way round when backwards
// is set. Unchanged elements after the last edit get no retain.
std::vector<CrdtRopeDelta> CrdtRope::get_diff(bool backwards) const {
  std::vector<CrdtRopeDelta> out;
  out.reserve(4);
  // The walk counts active elements in `status`. Between two changed spans
  // lie unchanged ones, active in both versions alike, so a retain is the
  // same counted in either.
  std::uint32_t last = 0;
  // Subtrees without changed spans are not entered; their active length is still added to the
  // carried count, which gives the position of the next span visited.
  auto walk = tree_.iter_with_filter<std::uint32_t>([](const Cache& c) {
    return std::pair<bool, std::uint32_t>{c.changed_num > 0, static_cast<std::uint32_t>(c.len)};
  });
  while (auto item = walk.next()) {
    const FugueSpan& e = *item->elem;
    if (!e.diff_status)
      continue;
    const bool shown = e.status.is_activated();
    const bool second = e.diff_status->is_activated();
    const std::uint32_t at = item->carried;
    const auto len = static_cast<std::uint32_t>(e.rle_len());
    // The statuses differ in detail but not in visibility. Leaving `last` alone lets the span's
    // active elements fall into the next retain.
    if (shown == second)
      continue;
    if (at > last)
      out.emplace_back(CrdtRopeRetain{at - last});
    // Marks where the next retain starts, counted in `status`; a span hidden there takes up no
    // room. If a shown span of 3 at position 5 is hidden and a hidden one at 10 is shown, the
    // result is Retain 5, Delete 3, Retain 2, Insert.
    last = shown ? at + len : at;
    const bool was = backwards ? second : shown;
    if (was) {
      out.emplace_back(CrdtRopeDeleteItem{len});
      continue;
    }
    if (!e.real_id)
      base::panic("a tracker element reported as inserted has no true identity: " +
                  to_debug_string(e));
    std::optional<common::Lamport> lamport;
    // A placeholder span can have a real_id, taken from a deletion in DeleteStep, but its own
    // lamport does not belong to that id and is left out.
    if (e.id.peer != kPlaceholderPeer)
      lamport = e.id.lamport;
    out.emplace_back(CrdtRopeInsert{e.content, e.real_id->to_id(), lamport});
  }
  return out;
}

std::optional<std::pair<common::ID, std::uint32_t>> CrdtRope::active_real_span_at(
    std::size_t pos) const {
  if (pos >= len())
    return std::nullopt;
  const btree::Cursor at =
      tree_.query_with_finder_return(ActiveLenQueryPreferRight(static_cast<std::int32_t>(pos)))
          .first->cursor;
  const FugueSpan& e = elem(at.leaf);
  if (!e.is_activated() || at.offset >= e.rle_len())
    return std::nullopt;
  // The count runs from the position to the end of the span: offset 4 in a span of 10 gives 6.
  return std::pair{e.real_id_at(at.offset), static_cast<std::uint32_t>(e.rle_len() - at.offset)};
}

}  // namespace dorv::internal::tracker
