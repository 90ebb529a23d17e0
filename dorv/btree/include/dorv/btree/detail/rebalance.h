// Rebalancing after removal. One step pairs a lacking node with a sibling
// (the left one when there is one) and merges the two when together they
// hold at most 11 children, else evens them out; the steps climb while
// parents lack children. A root with a single internal child gives up
// levels, keeping its index.
#pragma once

#include <cstdlib>
#include <utility>

namespace dorv::btree {

// Restores the child counts of internal nodes after removals by merging a node with a sibling or
// sharing children between them. Each call of handle_lack_single_layer treats one node and names
// the parent if work remains there; rebalance_upward follows these answers until none is left or
// the root has been handled. handle_lack_on_path_to_leaf instead works down from the top and
// repeats with a fresh path. Child lists, parent links, slots and the caches held in the parent
// must change together.
template <BTreeTrait P>
void BTree<P>::rebalance_upward(ArenaIndex from) {
  std::optional<ArenaIndex> next = from;
  while (next)
    next = handle_lack_single_layer(*next);
}

// Returns the parent when it must be looked at next, or nullopt when the climb can stop. If `at`
// still has children it survives, whichever side its sibling is on, so callers may keep its index.
template <BTreeTrait P>
std::optional<ArenaIndex> BTree<P>::handle_lack_single_layer(ArenaIndex at) {
  if (at == root_) {
    try_reduce_levels();
    return std::nullopt;
  }
  const Index self = at.unwrap_internal();
  const NodeT& n = node(self);
  if (!n.parent)
    missing("the parent of internal node " + thunderdome::to_debug_string(self));
  const ArenaIndex parent_arena = *n.parent;
  const Index parent_index = parent_arena.unwrap_internal();
  // The slot is copied because the branch below frees the node that `n` refers to.
  const std::size_t s = n.parent_slot;

  // An empty node has nothing to share and is dropped. The parent is returned whatever its count,
  // as it may now be empty too.
  if (n.children.empty()) {
    node_mut(parent_index).children.remove(s);
    nodes_.remove(self);
    update_children_parent_slot_from(parent_arena, s);
    return parent_arena;
  }

  NodeT& parent = node_mut(parent_index);
  const bool self_is_a = s == 0;
  std::size_t a_slot = 0;
  if (self_is_a) {
    // An only child has no sibling to pair with; the lack can be dealt with only further up.
    if (parent.children.size() <= 1)
      return parent_arena;
  } else {
    if (s - 1 >= parent.children.size())
      return parent_arena;
    a_slot = s - 1;
  }
  const std::size_t b_slot = a_slot + 1;
  const Index a_index = parent.children[a_slot].index.unwrap_internal();
  const Index b_index = parent.children[b_slot].index.unwrap_internal();
  parent.children[a_slot].cache = Cache{};
  parent.children[b_slot].cache = Cache{};

  auto [a, b] = nodes_.get2_mut(a_index, b_index);
  if (!a || !b)
    missing("two sibling nodes for rebalancing");
  const std::size_t a_count = a->children.size();
  const std::size_t b_count = b->children.size();

  // The parent links and slots of every child of a surviving node, written
  // once the children have moved.
  auto adopt = [this](Index owner) {
    const NodeT& o = node(owner);
    for (std::size_t i = 0; i < o.children.size(); ++i) {
      const ArenaIndex c = o.children[i].index;
      if (c.is_internal()) {
        NodeT& cn = node_mut(c.index());
        cn.parent = ArenaIndex::internal(owner);
        cn.parent_slot = static_cast<std::uint8_t>(i);
      } else {
        leaf_mut(c.index()).parent = owner;
      }
    }
  };

  if (a_count + b_count < kMaxChildren) {
    if (self_is_a) {
      for (const ChildT& c : b->children)
        a->children.push(c);
      // The list must be emptied before purge, which frees whole subtrees and would take the
      // children that now belong to `a`.
      b->children.clear();
      parent.children[a_slot].cache = calc_cache(*a);
      parent.children.remove(b_slot);
      purge(ArenaIndex::internal(b_index));
      update_children_parent_slot_from(parent_arena, b_slot);
      adopt(a_index);
    } else {
      // The left sibling's children must come first to keep the leaf order, so the list is joined
      // in a new vector and handed to `b`, the node being handled.
      detail::ChildVec<Cache> joined = std::move(a->children);
      a->children.clear();
      for (const ChildT& c : b->children)
        joined.push(c);
      b->children = std::move(joined);
      parent.children[b_slot].cache = calc_cache(*b);
      parent.children.remove(a_slot);
      purge(ArenaIndex::internal(a_index));
      update_children_parent_slot_from(parent_arena, a_slot);
      adopt(b_index);
    }
  } else {
    // Half the difference moves across: counts 4 and 9 give k = 2 and end as 6 and 7. Children
    // leave from the edge facing the sibling, which keeps the leaf order.
    const std::size_t k = (a_count > b_count ? a_count - b_count : b_count - a_count) / 2;
    if (a_count < b_count) {
      for (std::size_t i = 0; i < k; ++i)
        a->children.push(b->children[i]);
      b->children.delete_range_up_to(k);
    } else {
      detail::ChildVec<Cache> front;
      for (std::size_t i = a_count - k; i < a_count; ++i)
        front.push(a->children[i]);
      for (const ChildT& c : b->children)
        front.push(c);
      b->children = std::move(front);
      a->children.delete_range_from(a_count - k);
    }
    parent.children[a_slot].cache = calc_cache(*a);
    parent.children[b_slot].cache = calc_cache(*b);
    // Both nodes are renumbered, since taking from or adding to the front of `b` shifts the slots
    // of its other children.
    adopt(a_index);
    adopt(b_index);
  }

  if (node(parent_index).children.size() < kMinChildren)
    return parent_arena;
  return std::nullopt;
}

// Pulls the only child's contents up into the root until the root has several children, none, or a
// single leaf. The root's arena index stays the same, so root_ remains valid.
template <BTreeTrait P>
void BTree<P>::try_reduce_levels() {
  const Index root = root_.unwrap_internal();
  bool reduced = false;
  while (true) {
    const NodeT& r = node(root);
    if (r.children.size() != 1 || r.children.front().index.is_leaf())
      break;
    std::optional<NodeT> child = nodes_.remove(r.children.front().index.index());
    if (!child)
      missing("the root's only child");
    node_mut(root) = std::move(*child);
    reduced = true;
  }
  if (!reduced)
    return;
  NodeT& r = node_mut(root);
  // The moved node brought along the parent link and slot it had as a child, which a root must not
  // have.
  r.parent.reset();
  r.parent_slot = kFreshParentSlot;
  // Slots need no change, as the children keep their positions; only their parent is new. Doing
  // this after the loop spares the levels that were removed on the way.
  for (const ChildT& c : r.children) {
    if (c.index.is_internal())
      node_mut(c.index.index()).parent = root_;
    else
      leaf_mut(c.index.index()).parent = root;
  }
}

// Repeats passes over the internal nodes between the root and the leaf until a pass leaves no
// parent lacking, or as many as the pass before, which stops it from looping without progress.
template <BTreeTrait P>
void handle_lack_on_path_to_leaf(BTree<P>& tree, ArenaIndex leaf) {
  std::size_t last = 0;
  while (true) {
    // The path is taken anew for each pass because merging and sharing change parents and slots.
    // Within one pass the old entries still name live nodes, since the handled node outlives its
    // sibling.
    const Path path = tree.get_path(leaf);
    if (path.size() < 3)
      return;
    std::size_t count = 0;
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
      const auto n = tree.get_internal(path[i].arena);
      if (!n)
        base::panic("broken invariant: the path to a leaf names an internal node that is gone");
      if (n->children.size() < kMinChildren && tree.handle_lack_single_layer(path[i].arena))
        ++count;
    }
    if (count == 0 || count == last)
      return;
    last = count;
  }
}

}  // namespace dorv::btree
