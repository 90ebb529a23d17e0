// Insertion by query and at a cursor. `insert` finds a position with a
// finder and gives one element a leaf of its own there; `insert_many_by_cursor`
// puts a run of elements at a cursor (or builds an empty tree from them),
// merging neighbours before it touches the tree.
#pragma once

#include <iterator>
#include <utility>
#include <vector>

namespace dorv::btree {

template <BTreeTrait P>
template <typename F>
InsertOutcome BTree<P>::insert(F finder, Elem elem) {
  const std::optional<QueryOutcome> found = query_with_finder_return(std::move(finder)).first;
  if (!found)
    return {push(std::move(elem)), std::nullopt};
  const Cursor at = found->cursor;
  Cache cache = P::get_elem_cache(elem);

  if constexpr (P::USES_DIFF) {
    // Known difference: the new element's own cache, added on the way up.
    const CacheDiff diff = elem_diff(elem);
    const LeafSplit split = split_leaf_if_needed(at);
    const Index added = leaves_.insert(LeafT{std::move(elem), split.parent});
    node_mut(split.parent)
        .children.insert(split.insert_slot, ChildT{ArenaIndex::leaf(added), std::move(cache)});
    recursive_update_cache(at.leaf.arena(), true, diff);
    split_at_full(split.parent);
    return {Cursor{LeafIndex{added}, 0}, split.new_leaf};
  } else {
    // Recomputed caches: the new leaf goes before or after the one found,
    // whose slot is found by a scan; nothing is cut.
    const Index parent = leaf(at.leaf.index).parent;
    std::size_t slot = leaf_slot(node(parent), at.leaf.index);
    const Elem& there = leaf(at.leaf.index).elem;
    if (at.offset == elem::rle_len(there) && at.offset != 0)
      ++slot;
    else if (at.offset != 0)
      base::panic("elem.rle_len=" + std::to_string(elem::rle_len(there)) + " but pos.offset=" +
                  std::to_string(at.offset) + " Elem:" + detail::debug_form(there));
    const Index added = leaves_.insert(LeafT{std::move(elem), parent});
    node_mut(parent).children.insert(slot, ChildT{ArenaIndex::leaf(added), std::move(cache)});
    recursive_update_cache(at.leaf.arena(), false, std::nullopt);
    split_at_full(parent);
    return {Cursor{LeafIndex{added}, 0}, std::nullopt};
  }
}

template <BTreeTrait P>
template <std::ranges::input_range R>
void BTree<P>::insert_many_by_cursor(std::optional<Cursor> cursor, R&& items) {
  auto it = std::ranges::begin(items);
  const auto end = std::ranges::end(items);
  if (it == end)
    return;
  Elem first(*it);
  if (++it == end)
    return insert_one_by_cursor(cursor, std::move(first));

  std::vector<Elem> all;
  all.push_back(std::move(first));
  for (; it != end; ++it)
    all.emplace_back(*it);
  all = merge_pairs(std::move(all));
  if (all.size() == 1)
    return insert_one_by_cursor(cursor, std::move(all.front()));

  if (!cursor) {
    if (!empty())
      base::panic("Cursor must be provided when tree is not empty");
    build_levels(std::move(all));
    return;
  }

  const Cursor at = *cursor;
  const LeafSplit split = split_leaf_if_needed(at);
  // The leaf that ends right at the boundary takes the leading items it can.
  const std::optional<LeafIndex> left = at.offset == 0 ? split.prev_in_parent : at.leaf;
  std::size_t taken = 0;
  if (left) {
    Elem& l = leaf_mut(left->index).elem;
    while (taken < all.size() && elem::can_merge(l, all[taken])) {
      elem::merge_right(l, all[taken]);
      ++taken;
    }
    recursive_update_cache(left->arena(), P::USES_DIFF, std::nullopt);
  }
  // The rest goes in from the last to the first, each before the one
  // inserted after it. With nothing after the boundary, the last goes after
  // whatever the cursor's element took in, not inside it.
  Cursor pos = split.new_pos.value_or(Cursor{at.leaf, elem::rle_len(leaf(at.leaf.index).elem)});
  for (std::size_t i = all.size(); i > taken; --i)
    pos = insert_by_path(pos, std::move(all[i - 1])).cursor;
}

template <BTreeTrait P>
void BTree<P>::insert_one_by_cursor(std::optional<Cursor> cursor, Elem elem) {
  if (cursor)
    insert_by_path(*cursor, std::move(elem));
  else
    push(std::move(elem));
}

template <BTreeTrait P>
auto BTree<P>::merge_pairs(std::vector<Elem> items) -> std::vector<Elem> {
  // Each item meets at most the one after it: a merged item is not tried
  // again against the next.
  std::vector<Elem> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    out.push_back(std::move(items[i]));
    if (i + 1 < items.size() && elem::can_merge(out.back(), items[i + 1])) {
      elem::merge_right(out.back(), items[i + 1]);
      ++i;
    }
  }
  return out;
}

}  // namespace dorv::btree
