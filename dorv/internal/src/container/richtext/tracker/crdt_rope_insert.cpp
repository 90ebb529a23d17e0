// The rope's finders and its insertion: the origins of a new run and its
// place among the concurrent runs at the same gap.
#include <vector>

#include "dorv/base/panic.h"
#include "dorv/internal/container/richtext/tracker/crdt_rope.h"

namespace dorv::internal::tracker {

namespace {

// Spans refer to their origins by compact ids, and an id that cannot be put in that form panics
// here instead of yielding a wrong origin.
common::CompactId compact(common::ID id) {
  const std::optional<common::CompactId> c = common::CompactId::try_from(id);
  if (!c)
    base::panic("a tracker element's id " + common::to_string(id) + " has no compact form");
  return *c;
}

// Whether `id` lies inside one of the spans read so far (ascending spans).
bool in_visited(const std::optional<common::CompactId>& id,
                const std::vector<common::IdSpan>& visited) {
  if (!id)
    return false;
  // Spans are half-open: one covering counters 4..7 holds 6 but not 7.
  const common::Counter c = id->counter();
  for (const common::IdSpan& span : visited) {
    if (span.peer == id->peer() && span.counter.start <= c && c < span.counter.end)
      return true;
  }
  return false;
}

}  // namespace

btree::Choice ActiveLenQueryPreferLeft::choose_child(
    std::span<const btree::Child<Cache>> children) {
  std::int32_t before_last = left;
  for (std::size_t i = 0; i < children.size(); ++i) {
    // The "<=" keeps a position on a boundary in the left child. With children of lengths 3 and 2,
    // position 3 stays in the first as 3.
    if (left <= children[i].cache.len)
      return {i, true};
    before_last = left;
    left -= children[i].cache.len;
  }
  // The position is past all children. The last one is chosen, and its length is put back so that
  // the descent goes on relative to that child.
  left = before_last;
  return {children.size() - 1, false};
}

btree::Choice ActiveLenQueryPreferLeft::confirm_leaf(const FugueSpan& e) const {
  // An inactive span has no active length, so the cursor goes to its front whatever remains.
  if (!e.is_activated())
    return {0, left == 0};
  return {static_cast<std::size_t>(left), static_cast<std::size_t>(left) < e.rle_len()};
}

btree::Choice ActiveLenQueryPreferRight::choose_child(
    std::span<const btree::Child<Cache>> children) {
  std::int32_t before_last = left;
  for (std::size_t i = 0; i < children.size(); ++i) {
    // The strict "<" sends a boundary to the right: with lengths 3 and 2, position 3 becomes 0 in
    // the second child. Children of zero active length are passed over.
    if (left < children[i].cache.len)
      return {i, true};
    before_last = left;
    left -= children[i].cache.len;
  }
  left = before_last;
  return {children.size() - 1, false};
}

btree::Choice ActiveLenQueryPreferRight::confirm_leaf(const FugueSpan& e) const {
  if (!e.is_activated())
    return {static_cast<std::size_t>(left), left == 0};
  return {static_cast<std::size_t>(left), static_cast<std::size_t>(left) < e.rle_len()};
}

// Resolves a right origin to a cursor, but just when that element hangs on the same left origin as
// the new run. Otherwise there is no right parent, as when there is no right origin.
std::optional<btree::Cursor> CrdtRope::right_parent_of(
    const std::optional<common::CompactId>& origin_right,
    const std::optional<common::CompactId>& origin_left, const FindLeaf& find_leaf) const {
  if (!origin_right)
    return std::nullopt;
  const btree::LeafIndex leaf = find_leaf(origin_right->to_id());
  const FugueSpan& e = elem(leaf);
  // Signed 64-bit, so that an id before the span shows up as a negative offset and reaches the
  // panic below.
  const std::int64_t offset = std::int64_t{origin_right->counter()} - e.id.counter;
  if (e.id.peer != origin_right->peer() || offset < 0 ||
      offset >= static_cast<std::int64_t>(e.rle_len()))
    base::panic("the id index names a leaf that does not hold the right origin " +
                common::to_debug_string(*origin_right) + ": " + to_debug_string(e));
  // Inside a span every element is anchored on the one before it.
  const std::optional<common::CompactId> its_left =
      offset == 0 ? e.origin_left : std::optional<common::CompactId>(compact(e.id_at(offset - 1)));
  if (its_left != origin_left)
    return std::nullopt;
  return btree::Cursor{leaf, static_cast<std::size_t>(offset)};
}

// Places a run at an active position. It finds the left origin, scans right over future elements
// to the right origin, then picks a place among those future runs by their origins and peers.
// Origins already set on the content are discarded.
RopeInsert CrdtRope::insert(std::size_t pos, FugueSpan content, const FindLeaf& find_leaf) {
  content.origin_left.reset();
  content.origin_right.reset();
  if (tree_.empty()) {
    if (pos != 0)
      base::panic("an insertion at " + std::to_string(pos) + " into an empty tracker rope");
    // The first run has nothing on either side, so both origins stay empty.
    const btree::Cursor at = tree_.push(content);
    return {at, std::nullopt, std::move(content)};
  }
  if (pos > len())
    base::panic("an insertion at " + std::to_string(pos) + " past the tracker rope's " +
                std::to_string(len()) + " active elements");

  // Preferring the left puts the cursor straight after the element before pos, ahead of inactive
  // spans at the same gap. Those must still be to the right for the scan below to see them.
  const btree::Cursor start =
      tree_.query_with_finder_return(ActiveLenQueryPreferLeft(static_cast<std::int32_t>(pos)))
          .first->cursor;
  if (start.offset > 0) {
    const FugueSpan& e = elem(start.leaf);
    if (e.rle_len() < start.offset)
      base::panic("a tracker rope position past its element: " + to_debug_string(e));
    content.origin_left = compact(e.id_at(start.offset - 1));
  } else if (const auto prev = tree_.prev_same_level_in_node(start.leaf.arena())) {
    const FugueSpan& e = elem(btree::LeafIndex::from(*prev));
    if (e.rle_len() == 0)
      base::panic("an empty span in the tracker rope");
    content.origin_left = compact(e.id_at(e.rle_len() - 1));
  }

  // The future elements right of the point, up to the first element that is
  // not in the future: that one is the right origin.
  std::vector<btree::LeafIndex> between;
  std::optional<btree::Cursor> right_parent;
  btree::LeafIndex leaf = start.leaf;
  std::size_t from = start.offset;
  while (true) {
    const FugueSpan& e = elem(leaf);
    // A cursor at the end of a span has no element of that span to its right, so the scan goes
    // straight to the next leaf.
    if (from < e.rle_len()) {
      if (!e.status.future) {
        content.origin_right = compact(e.id_at(from));
        // With from above 0, the element just before it in the span is both its left origin and
        // the new run's. At the start of a span the two origins have to be compared.
        if (from > 0 || e.origin_left == content.origin_left)
          right_parent = btree::Cursor{leaf, from};
        break;
      }
      between.push_back(leaf);
    }
    const std::optional<btree::ArenaIndex> next = tree_.next_same_level_in_node(leaf.arena());
    if (!next)
      break;
    leaf = btree::LeafIndex::from(*next);
    from = 0;
  }

  btree::Cursor insert_at = start;
  if (!between.empty()) {
    // While this is set, insert_at stays behind: the runs being read may turn out to belong after
    // the new one.
    bool scanning = false;
    std::vector<common::IdSpan> visited;
    visited.reserve(4);
    for (const btree::LeafIndex other_leaf : between) {
      const FugueSpan& other = elem(other_leaf);
      const bool same_left = other.origin_left == content.origin_left;
      // A run belongs to this contest if it shares the left origin or hangs on a run already read.
      // The first that does neither ends it.
      if (!same_left && !in_visited(other.origin_left, visited))
        break;
      visited.push_back(other.id_span());
      if (same_left) {
        bool tie = other.origin_right == content.origin_right;
        if (!tie) {
          const std::optional<btree::Cursor> other_parent =
              right_parent_of(other.origin_right, content.origin_left, find_leaf);
          // An absent parent lies after everything.
          std::strong_ordering order = std::strong_ordering::equal;
          if (other_parent && right_parent)
            order = tree_.compare_pos(*other_parent, *right_parent);
          else if (other_parent)
            order = std::strong_ordering::less;
          else if (right_parent)
            order = std::strong_ordering::greater;
          // The other run's right parent comes earlier, so where the new run goes is undecided
          // until a later sibling settles it.
          if (order < 0)
            scanning = true;
          else if (order == 0)
            tie = true;
          else
            scanning = false;
        }
        // With equal right parents the smaller peer goes first. A run of peer 5 passes one of peer
        // 3 and stops before one of peer 8.
        if (tie) {
          if (other.id.peer > content.id.peer)
            break;
          scanning = false;
        }
      }
      // Runs hanging on a sibling come through here too and follow its decision, so the new run
      // passes a sibling together with its descendants and does not land among them.
      if (!scanning)
        insert_at = btree::Cursor{other_leaf, other.rle_len()};
    }
  }

  // The content is copied into the tree because the result returns it as well, with the origins
  // filled in.
  const btree::InsertOutcome out = tree_.insert_by_path(insert_at, content);
  return {out.cursor, out.split_right, std::move(content)};
}

}  // namespace dorv::internal::tracker
