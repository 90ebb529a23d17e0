/*
 * Finds the rope leaf that holds an inserted or moved element from its operation id. Each peer has
 * a list of fragments, and a fragment covers consecutive counters with an insert set, a span of
 * deleted ids or a move. New fragments go at the end of the list, and lookups use binary search,
 * so a peer's operations must be added in ascending counter order. When the rope moves elements to
 * other leaves, the index has to be told through update_insert or update_insert_batch, or lookups
 * return the old leaf.
 */
#include "dorv/internal/container/richtext/tracker/id_to_cursor.h"

#include <algorithm>
#include <functional>

#include "dorv/base/panic.h"

namespace dorv::internal::tracker {

namespace id_to_cursor {

std::uint32_t Cursor::rle_len() const {
  if (const auto* set = std::get_if<InsertSet>(&v_))
    return set->len();
  if (const auto* targets = std::get_if<common::IdSpan>(&v_))
    return static_cast<std::uint32_t>(targets->atom_len());
  // A move takes up a single operation id.
  return 1;
}

bool Cursor::can_merge(const Cursor& next) const {
  if (const auto* a = std::get_if<InsertSet>(&v_)) {
    const auto* b = std::get_if<InsertSet>(&next.v_);
    // Only a single further id in the leaf of the last piece is joined, so elements inserted one
    // by one extend a fragment. Large sets are kept out because extend_last_piece panics on them.
    return b && !a->is_large() && !b->is_large() && b->len() == 1 &&
           b->last_piece().leaf == a->last_piece().leaf;
  }
  if (const auto* a = std::get_if<common::IdSpan>(&v_)) {
    const auto* b = std::get_if<common::IdSpan>(&next.v_);
    return b && a->is_mergable(*b);
  }
  return false;
}

void Cursor::merge_right(const Cursor& next) {
  if (auto* a = std::get_if<InsertSet>(&v_)) {
    // Adding the length is enough, as can_merge has made sure that both lie in the same leaf.
    a->extend_last_piece(std::get<InsertSet>(next.v_).len());
    return;
  }
  std::get<common::IdSpan>(v_).merge(std::get<common::IdSpan>(next.v_));
}

}  // namespace id_to_cursor

namespace {

[[noreturn]] void not_an_insert(common::PeerID peer, common::Counter counter) {
  base::panic("the elements of " + common::to_string(common::ID{peer, counter}) +
              " are moved in the id index, but its fragment is not an insertion");
}

}  // namespace

// An unknown peer gives an empty view. The view points into the stored vector, so adding a
// fragment for that peer can invalidate it.
std::span<const Fragment> IdToCursor::fragments(common::PeerID peer) const {
  const auto it = map_.find(peer);
  if (it == map_.end())
    return {};
  return it->second;
}

std::size_t IdToCursor::fragment_count() const {
  std::size_t n = 0;
  for (const auto& [peer, list] : map_)
    n += list.size();
  return n;
}

std::size_t IdToCursor::fragment_at(std::span<const Fragment> list, common::Counter counter) {
  // Finds the first fragment that ends after the counter: the one holding it, or the next one if
  // it falls in a gap. With fragments 0..5 and 5..9, counter 5 gives index 1; past the last end
  // the result is the list's size.
  const auto it = std::partition_point(list.begin(), list.end(),
                                       [counter](const Fragment& f) { return f.end() <= counter; });
  return static_cast<std::size_t>(it - list.begin());
}

void IdToCursor::insert(common::PeerID peer, common::Counter counter, id_to_cursor::Cursor cursor) {
  std::vector<Fragment>& list = map_[peer];
  if (!list.empty()) {
    Fragment& last = list.back();
    // The fragment must continue the last one without a gap, and the limit on the joined size
    // keeps single fragments from growing without end.
    if (last.end() == counter && last.cursor.can_merge(cursor) &&
        last.cursor.rle_len() + cursor.rle_len() <= kMaxMergedFragment) {
      last.cursor.merge_right(cursor);
      return;
    }
  }
  const auto* set = std::get_if<InsertSet>(&cursor.variant());
  if (!set || set->is_large() || set->len() <= kInsertFragment) {
    list.push_back({counter, std::move(cursor)});
    return;
  }
  const std::vector<Insert> pieces = set->pieces();
  // The loop below gives the leaf of the first piece to every part, which is right only if the run
  // has no other piece.
  if (pieces.size() != 1)
    base::panic("an inserted run longer than 256 ids comes in " + std::to_string(pieces.size()) +
                " pieces");
  std::uint32_t left = set->len();
  common::Counter at = counter;
  // Cuts the run into fragments of limited size. With the 256 ids the message speaks of, a run of
  // 600 at counter 0 gives fragments at 0, 256 and 512, the last with 88 ids.
  while (left > 0) {
    const std::uint32_t n = std::min(left, kInsertFragment);
    list.push_back({at, id_to_cursor::Cursor::inserted(pieces.front().leaf, n)});
    at += static_cast<common::Counter>(n);
    left -= n;
  }
}

void IdToCursor::insert_without_split(common::PeerID peer, common::Counter counter,
                                      id_to_cursor::Cursor cursor) {
  // Neither joins nor cuts, so the fragment keeps exactly the bounds the caller chose.
  map_[peer].push_back({counter, std::move(cursor)});
}

std::optional<btree::LeafIndex> IdToCursor::get_insert(common::ID id) const {
  const std::span<const Fragment> list = fragments(id.peer);
  if (list.empty())
    return std::nullopt;
  // Finds the first fragment that starts after the id; the one before it is the only one that can
  // hold it.
  const auto it = std::partition_point(
      list.begin(), list.end(), [&id](const Fragment& f) { return f.counter <= id.counter; });
  if (it == list.begin())
    base::panic("the id index is asked for " + common::to_string(id) +
                ", below its peer's first fragment");
  const Fragment& frag = *(it - 1);
  const std::int64_t offset = std::int64_t{id.counter} - frag.counter;
  // The id lies in a gap or past the last fragment. This gives an empty result, as does an unknown
  // peer, while an id below the first fragment panics.
  if (offset >= frag.cursor.rle_len())
    return std::nullopt;
  const auto& v = frag.cursor.variant();
  if (const auto* set = std::get_if<InsertSet>(&v))
    return set->get_insert(static_cast<std::uint32_t>(offset));
  if (const auto* m = std::get_if<id_to_cursor::Move>(&v))
    return m->to;
  base::panic("the id index is asked where the deletion " + common::to_string(id) +
              " inserted something");
}

void IdToCursor::update_insert(common::IdSpan span, btree::LeafIndex leaf) {
  const auto found = map_.find(span.peer);
  if (found == map_.end())
    base::panic("the id index has no fragments of peer " + std::to_string(span.peer));
  std::vector<Fragment>& list = found->second;
  const common::CounterSpan c = span.counter;
  std::int64_t covered = 0;
  // The span may cross several fragments, and each gets its share as offsets from its own start.
  // Moving 5..12 over fragments 0..8 and 8..16 updates 5..8 in the first and 0..4 in the second,
  // which covers 3 + 4 = 7 ids. The span's counters must ascend.
  for (std::size_t i = fragment_at(list, c.start); i < list.size() && list[i].counter < c.end;
       ++i) {
    Fragment& frag = list[i];
    auto* set = std::get_if<InsertSet>(&frag.cursor.variant());
    if (!set)
      not_an_insert(span.peer, frag.counter);
    const auto from = static_cast<std::uint32_t>(std::max<std::int64_t>(0, c.start - frag.counter));
    const auto to = static_cast<std::uint32_t>(
        std::min<std::int64_t>(set->len(), std::int64_t{c.end} - frag.counter));
    set->update(from, to, leaf);
    covered += to - from;
  }
  // A sum that falls short shows a gap between the fragments or ids the index does not have.
  if (covered != static_cast<std::int64_t>(span.atom_len()))
    base::panic("the id index covers " + std::to_string(covered) + " of the ids " +
                common::to_debug_string(span) + " moved to another leaf");
}

void IdToCursor::update_insert_batch(
    std::span<const std::pair<common::IdSpan, btree::LeafIndex>> moved) {
  if (moved.size() == 1) {
    update_insert(moved.front().first, moved.front().second);
    return;
  }
  // One fragment's share of a move. The pointer stays valid through the batch, because no list is
  // added or resized meanwhile.
  struct Item {
    std::vector<Fragment>* list;
    std::size_t fragment;
    InsertSetUpdate range;
  };
  std::vector<Item> items;
  items.reserve(moved.size());
  for (const auto& [span, leaf] : moved) {
    const auto found = map_.find(span.peer);
    if (found == map_.end())
      base::panic("the id index has no fragments of peer " + std::to_string(span.peer));
    std::vector<Fragment>& list = found->second;
    const common::CounterSpan c = span.counter;
    std::int64_t covered = 0;
    // This pass only collects the shares, so a failed check in it panics before any insert set has
    // changed.
    for (std::size_t i = fragment_at(list, c.start); i < list.size() && list[i].counter < c.end;
         ++i) {
      const Fragment& frag = list[i];
      const auto* set = std::get_if<InsertSet>(&frag.cursor.variant());
      if (!set)
        not_an_insert(span.peer, frag.counter);
      const auto from =
          static_cast<std::uint32_t>(std::max<std::int64_t>(0, c.start - frag.counter));
      const auto to = static_cast<std::uint32_t>(
          std::min<std::int64_t>(set->len(), std::int64_t{c.end} - frag.counter));
      items.push_back({&list, i, {from, to, leaf}});
      covered += to - from;
    }
    if (covered != static_cast<std::int64_t>(span.atom_len()))
      base::panic("the id index covers " + std::to_string(covered) + " of the ids " +
                  common::to_debug_string(span) + " moved to another leaf");
  }
  // Brings the shares of one fragment together so that its set is rebuilt once for all of them.
  // The sort is stable because update_many lets a later range win over an earlier one. std::less
  // gives the unrelated list pointers a well-defined order.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.list != b.list ? std::less<>{}(a.list, b.list) : a.fragment < b.fragment;
  });
  std::vector<InsertSetUpdate> ranges;
  for (std::size_t i = 0; i < items.size();) {
    std::size_t j = i;
    ranges.clear();
    // The first comparison is of an item with itself, so each round takes at least one item and
    // the outer loop moves on.
    while (j < items.size() && items[j].list == items[i].list &&
           items[j].fragment == items[i].fragment)
      ranges.push_back(items[j++].range);
    std::get<InsertSet>((*items[i].list)[items[i].fragment].cursor.variant()).update_many(ranges);
    i = j;
  }
}

}  // namespace dorv::internal::tracker
