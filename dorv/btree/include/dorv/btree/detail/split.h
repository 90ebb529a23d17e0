// Node splits. `split_at` keeps the first n >> 1 children of a node and moves
// the rest into a new right sibling, climbing while parents fill up;
// `split_root` makes the tree one level taller without moving the root.
// Leaves never move between arena slots, so cursors survive every split;
// paths taken before a split are stale after it.
#pragma once

#include <utility>

namespace dorv::btree {

template <BTreeTrait P>
void BTree<P>::split_at(ArenaIndex at) {
  Index x = at.unwrap_internal();
  while (true) {
    detail::ChildVec<Cache> moved;
    std::optional<ArenaIndex> parent;
    {
      NodeT& n = node_mut(x);
      const std::size_t count = n.children.size();
      const std::size_t keep = count >> 1;
      for (std::size_t i = keep; i < count; ++i)
        moved.push(n.children[i]);
      n.children.delete_range_from(keep);
      parent = n.parent;
    }
    NodeT fresh;
    fresh.parent = parent;
    const Index y = nodes_.insert(std::move(fresh));
    for (std::size_t i = 0; i < moved.size(); ++i) {
      const ArenaIndex child = moved[i].index;
      if (child.is_internal()) {
        NodeT& c = node_mut(child.index());
        c.parent = ArenaIndex::internal(y);
        c.parent_slot = static_cast<std::uint8_t>(i);
      } else {
        leaf_mut(child.index()).parent = y;
      }
    }
    NodeT& right = node_mut(y);
    right.children = std::move(moved);
    Cache right_cache = calc_cache(right);
    Cache left_cache = calc_cache(node(x));

    if (!parent) {
      split_root(std::move(left_cache), ChildT{ArenaIndex::internal(y), std::move(right_cache)});
      return;
    }
    const Index p = parent->unwrap_internal();
    const std::size_t slot = node(x).parent_slot;
    NodeT& up = node_mut(p);
    up.children[slot].cache = std::move(left_cache);
    up.children.insert(slot + 1, ChildT{ArenaIndex::internal(y), std::move(right_cache)});
    update_children_parent_slot_from(ArenaIndex::internal(p), slot + 1);
    if (node(p).children.size() < kMaxChildren)
      return;
    x = p;
  }
}

template <BTreeTrait P>
void BTree<P>::split_root(Cache left_cache, ChildT right) {
  const Index root = root_.unwrap_internal();
  {
    NodeT& r = node_mut(right.index.unwrap_internal());
    r.parent = root_;
    r.parent_slot = 1;
  }
  NodeT lower;
  {
    NodeT& r = node_mut(root);
    lower.children = std::move(r.children);
    r.children.clear();
    r.parent.reset();
    r.parent_slot = 0;
  }
  lower.parent = root_;
  lower.parent_slot = 0;
  const Index z = nodes_.insert(std::move(lower));
  NodeT& r = node_mut(root);
  r.children.push(ChildT{ArenaIndex::internal(z), std::move(left_cache)});
  r.children.push(std::move(right));
  root_cache_ = calc_cache(r);

  const NodeT& zn = node(z);
  for (std::size_t i = 0; i < zn.children.size(); ++i) {
    const ArenaIndex child = zn.children[i].index;
    if (child.is_internal()) {
      NodeT& c = node_mut(child.index());
      c.parent = ArenaIndex::internal(z);
      c.parent_slot = static_cast<std::uint8_t>(i);
    } else {
      leaf_mut(child.index()).parent = z;
    }
  }
}

}  // namespace dorv::btree
