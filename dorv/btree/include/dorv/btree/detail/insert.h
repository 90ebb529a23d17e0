// Insertion at a cursor: absorb the new element into the one under the
// cursor, merge it with that element at either end, or else cut that element
// at the cursor (`split_leaf_if_needed`) and give the new one a leaf of its
// own between the parts.
#pragma once

#include <utility>

namespace dorv::btree {

// Puts an element at a cursor while keeping links and caches in step. The target element gets the
// first chance to absorb or merge it; failing that, split_leaf_if_needed supplies a parent and
// slot, cutting the target when the cursor lies inside it. The cut refreshes only the two entries
// it touches, so insert_by_path then carries the new element's difference upwards, and checks for
// a full node last.
template <BTreeTrait P>
InsertOutcome BTree<P>::insert_by_path(Cursor cursor, Elem elem) {
  const Index l = cursor.leaf.index;
  const CacheDiff diff = elem_diff(elem);
  InsertOutcome out{cursor, std::nullopt};
  std::optional<Index> grown_parent;
  {
    LeafT& target = leaf_mut(l);
    // An empty result means the element was absorbed; otherwise it comes back to be placed by
    // other means.
    std::optional<Elem> back = elem::try_insert(target.elem, cursor.offset, std::move(elem));
    if (back) {
      if (cursor.offset == 0 && elem::can_merge(*back, target.elem)) {
        elem::merge_left(target.elem, *back);
        out.cursor = {cursor.leaf, 0};
      } else if (cursor.offset == elem::rle_len(target.elem) &&
                 elem::can_merge(target.elem, *back)) {
        // The returned cursor keeps its offset, the old length, which is where the added content
        // starts.
        elem::merge_right(target.elem, *back);
      } else {
        const LeafSplit split = split_leaf_if_needed(cursor);
        Cache cache = P::get_elem_cache(*back);
        const Index added = leaves_.insert(LeafT{std::move(*back), split.parent});
        // The parent comes from the split result because making room may have moved the leaf to
        // another node.
        node_mut(split.parent)
            .children.insert(split.insert_slot, ChildT{ArenaIndex::leaf(added), std::move(cache)});
        out = {Cursor{LeafIndex{added}, 0}, split.new_leaf};
        grown_parent = split.parent;
      }
    }
  }
  // Runs while the target and the new leaf still share a parent, so one climb from the target
  // covers both; splitting waits until after it.
  recursive_update_cache(ArenaIndex::leaf(l), P::USES_DIFF, diff);
  if (grown_parent)
    split_at_full(*grown_parent);
  return out;
}

template <BTreeTrait P>
LeafSplit BTree<P>::split_leaf_if_needed(Cursor cursor) {
  const Index l = cursor.leaf.index;
  while (true) {
    const Index parent_index = leaf(l).parent;
    const NodeT& parent = node(parent_index);
    if (parent.children.empty())
      missing("a child of internal node " + thunderdome::to_debug_string(parent_index));
    const std::size_t m = leaf_slot(parent, l);
    LeafSplit out{parent_index, std::nullopt, std::nullopt, m, std::nullopt};
    if (m > 0)
      out.prev_in_parent = LeafIndex::from(parent.children[m - 1].index);

    const Elem& e = leaf(l).elem;
    const std::size_t len = elem::rle_len(e);
    // Tested before the end case, so an element of length 0 counts as having the cursor in front
    // of it.
    if (cursor.offset == 0) {
      out.new_pos = Cursor{cursor.leaf, 0};
      return out;
    }
    if (cursor.offset == len) {
      out.insert_slot = m + 1;
      if (m + 1 < parent.children.size()) {
        // new_pos is the start of the following leaf, in this node or the next one. After the last
        // leaf it stays empty, and insert_many_by_cursor falls back to the end of the cursor's
        // leaf.
        out.new_pos = Cursor{LeafIndex::from(parent.children[m + 1].index), 0};
      } else if (auto next = next_same_level_in_node(ArenaIndex::leaf(l))) {
        out.new_pos = Cursor{LeafIndex::from(*next), 0};
      }
      return out;
    }
    if (cursor.offset > len)
      base::panic("elem.rle_len=" + std::to_string(len) + " but pos.offset=" +
                  std::to_string(cursor.offset) + " Elem:" + detail::debug_form(e));
    // A cut adds one child and insert_by_path then adds another, so room for both is made first.
    // The loop starts over because the leaf's parent and slot may have changed.
    if (parent.children.size() >= kPreSplitBound) {
      split_at(ArenaIndex::internal(parent_index));
      continue;
    }

    LeafT& target = leaf_mut(l);
    // The existing leaf keeps the left part and its slot. Cutting length 5 at offset 2 in slot 3
    // leaves 2 there and puts the other 3 in slot 4; a leaf then inserted at slot 4 pushes that
    // part to slot 5.
    Elem right = elem::split(target.elem, cursor.offset);
    Cache left_cache = P::get_elem_cache(target.elem);
    Cache right_cache = P::get_elem_cache(right);
    const Index added = leaves_.insert(LeafT{std::move(right), parent_index});
    NodeT& p = node_mut(parent_index);
    p.children[m].cache = std::move(left_cache);
    p.children.insert(m + 1, ChildT{ArenaIndex::leaf(added), std::move(right_cache)});
    out.new_pos = Cursor{LeafIndex{added}, 0};
    out.insert_slot = m + 1;
    out.new_leaf = LeafIndex{added};
    return out;
  }
}

// The new leaves name the parent, but the parent does not list them yet: the caller must insert
// the returned entries, in order, and update the caches above. Absent elements are skipped, and
// two places suffice for the two arguments.
template <BTreeTrait P>
auto BTree<P>::children_from_new_elems(Index parent, std::optional<Elem> first,
                                       std::optional<Elem> second) -> detail::FixedVec<ChildT, 2> {
  detail::FixedVec<ChildT, 2> out;
  for (std::optional<Elem>* e : {&first, &second}) {
    if (!*e)
      continue;
    Cache cache = P::get_elem_cache(**e);
    const Index added = leaves_.insert(LeafT{std::move(**e), parent});
    out.push_back(ChildT{ArenaIndex::leaf(added), std::move(cache)});
  }
  return out;
}

}  // namespace dorv::btree
