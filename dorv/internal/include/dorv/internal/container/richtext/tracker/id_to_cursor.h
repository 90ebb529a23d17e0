// `IdToCursor`: the tracker's index from operation ids to what each
// operation did in the rope. Per peer, a list of fragments in counter order;
// a fragment covers consecutive counters and says, for each of them, which
// rope leaf holds the element it inserted, which element it deleted, or
// where a move put its anchor. The rope finds right origins through it, and
// a version change finds the elements of a span of operations through it.
//
// Fragments of inserts hold at most 256 ids, so every set stays small: a run
// of single insertions into one leaf joins the last fragment up to 255 ids,
// a longer run is cut into fragments of 256.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/btree/records.h"
#include "dorv/common/ids.h"
#include "dorv/internal/container/richtext/tracker/insert_set.h"
#include "dorv/internal/version/peer_hash.h"

namespace dorv::internal::tracker {

namespace id_to_cursor {

// One move of a movable list: the element it took from its old place and the
// leaf of the anchor it put at the new one.
struct Move {
  common::ID from;
  btree::LeafIndex to;
};

// What the operations of one fragment did. Inserts: operation k made the
// k-th id of the set. Deletes: operation k deleted the k-th id of the span,
// which runs backwards for a deletion made backwards. A move: one operation.
class Cursor {
 public:
  using Variant = std::variant<InsertSet, common::IdSpan, Move>;

  static Cursor inserted(btree::LeafIndex leaf, std::uint32_t len) {
    return Cursor(InsertSet(leaf, len));
  }
  static Cursor deleted(common::IdSpan targets) { return Cursor(targets); }
  static Cursor moved(common::ID from, btree::LeafIndex to) { return Cursor(Move{from, to}); }

  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }
  std::uint32_t rle_len() const;
  // Whether `next`, appended right after this, joins it.
  bool can_merge(const Cursor& next) const;
  void merge_right(const Cursor& next);

 private:
  template <class T>
  explicit Cursor(T v) : v_(std::move(v)) {}

  Variant v_;
};

}  // namespace id_to_cursor

struct Fragment {
  common::Counter counter = 0;
  id_to_cursor::Cursor cursor;

  std::int64_t end() const { return std::int64_t{counter} + cursor.rle_len(); }
};

// What iterating a span of operations yields.
struct IterCursor {
  // The ids `id_span` of one insertion live in `leaf`.
  struct Insert {
    btree::LeafIndex leaf;
    common::IdSpan id_span;
  };
  // The operations deleted `targets`.
  struct Delete {
    common::IdSpan targets;
  };
  // The move `id` took `from` from its place and put its anchor in `to`.
  struct Move {
    common::ID from;
    btree::LeafIndex to;
    common::ID id;
  };
  std::variant<Insert, Delete, Move> v;
};

// The largest run that joins the last fragment.
inline constexpr std::uint32_t kMaxMergedFragment = 255;
// The size of the fragments a long inserted run is cut into.
inline constexpr std::uint32_t kInsertFragment = 256;

class IdToCursor {
 public:
  // Records what the operations from `counter` on did, joining the peer's
  // last fragment where it can.
  void insert(common::PeerID peer, common::Counter counter, id_to_cursor::Cursor cursor);
  // Appends one fragment as it is.
  void insert_without_split(common::PeerID peer, common::Counter counter,
                            id_to_cursor::Cursor cursor);
  // The leaf holding the element operation `id` inserted, or the anchor of
  // its move; none past the peer's last fragment.
  std::optional<btree::LeafIndex> get_insert(common::ID id) const;
  // Calls f(const IterCursor&) for what the operations of `span` did, in
  // counter order (a backwards span as the same ids ascending).
  template <class F>
  void iter(common::IdSpan span, F&& f) const;
  // The elements inserted by the operations of `span` now live in `leaf`.
  void update_insert(common::IdSpan span, btree::LeafIndex leaf);
  void update_insert_batch(std::span<const std::pair<common::IdSpan, btree::LeafIndex>> moved);

  // The peer's fragments, empty for a peer without any.
  std::span<const Fragment> fragments(common::PeerID peer) const;
  std::size_t fragment_count() const;

 private:
  // The index of the fragment holding `counter`, or of the first after it.
  static std::size_t fragment_at(std::span<const Fragment> list, common::Counter counter);

  std::unordered_map<common::PeerID, std::vector<Fragment>, PeerHash> map_;
};

template <class F>
void IdToCursor::iter(common::IdSpan span, F&& f) const {
  common::CounterSpan c = span.counter;
  if (!c.is_forward())
    c = {static_cast<common::Counter>(c.end + 1), static_cast<common::Counter>(c.start + 1)};
  const std::span<const Fragment> list = fragments(span.peer);
  for (std::size_t i = fragment_at(list, c.start); i < list.size() && list[i].counter < c.end;
       ++i) {
    const Fragment& frag = list[i];
    const std::int64_t frag_end = frag.end();
    if (frag_end <= c.start)
      continue;
    const auto from = static_cast<std::uint32_t>(std::max<std::int64_t>(0, c.start - frag.counter));
    const auto to = static_cast<std::uint32_t>(
        std::min<std::int64_t>(frag_end - frag.counter, std::int64_t{c.end} - frag.counter));
    const auto& v = frag.cursor.variant();
    if (const auto* set = std::get_if<InsertSet>(&v)) {
      set->iter_range(from, to, [&](btree::LeafIndex leaf, std::uint32_t lo, std::uint32_t hi) {
        f(IterCursor{IterCursor::Insert{leaf,
                                        {span.peer,
                                         {frag.counter + static_cast<common::Counter>(lo),
                                          frag.counter + static_cast<common::Counter>(hi)}}}});
      });
    } else if (const auto* targets = std::get_if<common::IdSpan>(&v)) {
      if (from < to)
        f(IterCursor{IterCursor::Delete{targets->slice(from, to)}});
    } else {
      const auto& m = std::get<id_to_cursor::Move>(v);
      f(IterCursor{IterCursor::Move{m.from, m.to, {span.peer, frag.counter}}});
    }
  }
}

}  // namespace dorv::internal::tracker
