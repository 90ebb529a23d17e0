/*
 * Records which styles cover which positions as a B-tree of runs, each with a style set and a
 * length. Positions are not stored: a finder adds up run lengths to reach them, so a length
 * changed in place must also reach the cached totals. Until annotate sets has_style_, insert and
 * delete_range return without touching the tree and get_styles_for_insert gives empty styles. From
 * then on each edit has to be reported in order, or the runs drift away from the text.
 */
#include "dorv/internal/container/richtext/style_range_map.h"

#include "dorv/base/panic.h"

namespace dorv::internal {

namespace {

using Finder = btree::LengthFinder<btree::CacheIsLength>;
using Tree = btree::BTree<RangeNumMapTrait>;

// The run holding `pos`; a position on a boundary belongs to the run that
// starts there.
btree::QueryOutcome find(const Tree& tree, std::uint64_t pos) {
  const std::optional<btree::QueryOutcome> found = tree.query_with_finder_return(Finder(pos)).first;
  if (!found)
    base::panic("style range map: no run for position " + std::to_string(pos));
  return *found;
}

const StyleRangeElem& elem_at(const Tree& tree, btree::LeafIndex leaf) {
  const auto e = tree.get_elem(leaf);
  if (!e)
    base::panic("style range map: a run's leaf is gone");
  return *e;
}

}  // namespace

StyleRangeElem StyleRangeElem::split(std::size_t pos) {
  StyleRangeElem right{styles, pos > len ? 0 : len - pos};
  len = pos;
  return right;
}

StyleRangeElem StyleRangeElem::slice(std::size_t start, std::size_t end) const {
  return {styles, end > start ? end - start : 0};
}

// The position is ignored because a run is uniform: equal styles just lengthen it. An empty result
// means the other run was absorbed; otherwise it is handed back for the tree to place.
std::optional<StyleRangeElem> StyleRangeElem::try_insert(std::size_t, StyleRangeElem&& other) {
  if (styles == other.styles) {
    len += other.len;
    return std::nullopt;
  }
  return std::optional<StyleRangeElem>(std::move(other));
}

std::string to_debug_string(const StyleRangeElem& elem) {
  return "Elem { styles: " + to_debug_string(elem.styles) + ", len: " + std::to_string(elem.len) +
         " }";
}

// One unstyled run spans the whole initial length, so a lookup has a run to land on before
// anything is annotated.
StyleRangeMap::StyleRangeMap() {
  tree_.push(StyleRangeElem{Styles{}, kInitialLen});
}

Styles StyleRangeMap::insert(std::uint64_t pos, std::uint64_t len) {
  if (!has_style_)
    return empty_styles();
  // New positions at the very front or the very end get an unstyled run; they take nothing from
  // their single neighbour.
  if (pos == 0) {
    tree_.prepend(StyleRangeElem{Styles{}, len});
    return empty_styles();
  }
  if (pos == this->len()) {
    tree_.push(StyleRangeElem{Styles{}, len});
    return empty_styles();
  }
  const btree::QueryOutcome at = find(tree_, pos);
  // With runs of length 3 and 4, position 2 has offset 2 in the first run and is inside it, while
  // position 3 has offset 0 in the second and is a boundary.
  if (at.cursor.offset > 0) {
    // pos - 1 and pos lie in one run: the new positions join it.
    Styles styles;
    {
      auto e = tree_.get_elem_mut(at.cursor.leaf);
      e->len += len;
      styles = e->styles;
    }
    // The length was written straight into the leaf, so the totals above it are raised by the same
    // amount; otherwise later searches would descend by old lengths.
    tree_.recursive_update_cache(at.cursor.leaf.arena(), true, static_cast<std::int64_t>(len));
    return styles;
  }
  const std::optional<btree::ArenaIndex> prev =
      tree_.prev_same_level_in_node(at.cursor.leaf.arena());
  if (!prev)
    base::panic("style range map: no run before position " + std::to_string(pos));
  // Between two runs the new positions keep just the operations found on both sides. Between a
  // bold and italic run and a run with the same bold operation, they become bold.
  Styles shared = elem_at(tree_, btree::LeafIndex::from(*prev))
                      .styles.intersect(elem_at(tree_, at.cursor.leaf).styles);
  const btree::InsertOutcome placed =
      tree_.insert_by_path(at.cursor, StyleRangeElem{std::move(shared), len});
  // Read back from the tree because the local set was moved into the new run.
  return elem_at(tree_, placed.cursor.leaf).styles;
}

// Tells which styles an insertion would meet without changing the map. It looks up pos - 1, the
// element on the left, and intersects with the next run when that element is the last of its run.
// After the final run the left styles are returned as they are.
StyleMeta StyleRangeMap::get_styles_for_insert(std::uint64_t pos) const {
  if (pos == 0 || !has_style_)
    return StyleMeta();
  const btree::QueryOutcome before = find(tree_, pos - 1);
  const StyleRangeElem& left = elem_at(tree_, before.cursor.leaf);
  if (before.cursor.offset + 1 < left.len)
    return StyleMeta(left.styles);
  const std::optional<btree::ArenaIndex> next =
      tree_.next_same_level_in_node(before.cursor.leaf.arena());
  if (!next)
    return StyleMeta(left.styles);
  return StyleMeta(left.styles.intersect(elem_at(tree_, btree::LeafIndex::from(*next)).styles));
}

void StyleRangeMap::delete_range(std::uint64_t start, std::uint64_t end) {
  if (!has_style_)
    return;
  const btree::QueryOutcome from = find(tree_, start);
  const btree::QueryOutcome to = find(tree_, end);
  if (from.cursor.leaf == to.cursor.leaf) {
    const std::uint64_t removed = end > start ? end - start : 0;
    // Both ends lie in one run, so it shrinks in place. The cut is capped at the run's length
    // because the length is unsigned and would wrap.
    tree_.update_leaf(from.cursor.leaf, [removed](StyleRangeElem& e) {
      e.len -= std::min(removed, e.len);
      return btree::ElemChange<StyleRangeElem>{true, std::nullopt, std::nullopt};
    });
    return;
  }
  // The drain object is not read: creating and destroying it is what takes the range out of the
  // tree.
  btree::Drain<RangeNumMapTrait> drain(tree_, from, to);
}

void StyleRangeMap::annotate(std::uint64_t start, std::uint64_t end, const SharedStyleOp& style) {
  // Set before the first style is stored and not cleared here, even when styles are removed, so
  // length tracking stays on.
  has_style_ = true;
  const btree::QueryOutcome from = find(tree_, start);
  const btree::QueryOutcome to = find(tree_, end);
  tree_.update(from.cursor, to.cursor,
               [&style](StyleRangeElem& e) -> std::optional<RangeNumMapTrait::CacheDiff> {
                 e.styles.add(style);
                 // Adding a style leaves the run's length alone, so there is no change to report
                 // to the cached totals.
                 return std::nullopt;
               });
}

// Walks left from the run holding pos, taking the operation off until a run lacks it, and returns
// where the styled stretch began. Whole run lengths are counted, so pos should be the last
// position of its run. With runs of 4, 3 and 3, the last two styled, pos 9 gives 10 - 6 = 4. If
// the first run lacks the style the result is pos + 1.
std::uint64_t StyleRangeMap::remove_style_scanning_backward(const StyleOp& style,
                                                            std::uint64_t pos) {
  std::optional<btree::ArenaIndex> at = find(tree_, pos).cursor.leaf.arena();
  std::uint64_t visited = 0;
  while (at) {
    const btree::LeafIndex leaf = btree::LeafIndex::from(*at);
    bool held = false;
    {
      auto e = tree_.get_elem_mut(leaf);
      held = e->styles.remove(style);
      if (held)
        visited += e->len;
    }
    if (!held)
      break;
    at = tree_.prev_same_level_in_node(*at);
  }
  return pos + 1 >= visited ? pos + 1 - visited : 0;
}

void StyleRangeMap::iter(
    const std::function<void(std::uint64_t, std::uint64_t, const Styles&)>& visit) const {
  std::uint64_t pos = 0;
  auto it = tree_.iter();
  while (auto e = it.next()) {
    const std::uint64_t start = pos;
    // The position advances over unstyled runs too, although they are not visited, so the later
    // ranges stay right.
    pos += e->len;
    if (!e->styles.empty())
      visit(start, pos, e->styles);
  }
}

}  // namespace dorv::internal
