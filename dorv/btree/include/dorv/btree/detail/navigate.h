// Structural navigation: paths from the root, neighbours on one level, the
// order of two cursors, and the first and last positions. None of it reads a
// cache. An internal node's position is its parent slot; a leaf's is found by
// scanning its parent's children.
#pragma once

namespace dorv::btree {

// Finds where a node or cursor lies and what stands next to it, using only parent links, parent
// slots and child lists. get_path climbs to the root noting the slot of each step, so it collects
// the path leaf first and reverses it; next_sibling can then move that path right without climbing
// again. The neighbour searches need no path: they look in the parent and recurse upward only at
// its edge. The answers hold only while links and slots agree with the child lists and the leaves
// lie at one depth.
template <BTreeTrait P>
Path BTree<P>::get_path(ArenaIndex at) const {
  Path path;
  while (at != root_) {
    if (at.is_leaf()) {
      const Index parent = leaf(at.index()).parent;
      path.push_back({at, static_cast<std::uint8_t>(leaf_slot(node(parent), at.index()))});
      at = ArenaIndex::internal(parent);
    } else {
      const NodeT& n = node(at.index());
      path.push_back({at, n.parent_slot});
      if (!n.parent)
        missing("the parent of internal node " + thunderdome::to_debug_string(at.index()));
      at = *n.parent;
    }
  }
  path.push_back({root_, 0});
  path.reverse();
  return path;
}

// At its parent's right edge the search asks for the parent's own right neighbour and takes that
// node's first child, so each step up is matched by one down and the answer stays on the level of
// `at`. With root children X and Y, the last leaf of X yields the first leaf of Y; the last leaf
// of Y leads up to the root, which has no parent, and the answer is nullopt.
template <BTreeTrait P>
std::optional<ArenaIndex> BTree<P>::next_same_level_in_node(ArenaIndex at) const {
  if (at.is_internal()) {
    const NodeT& n = node(at.index());
    if (!n.parent)
      return std::nullopt;
    const NodeT& parent = node(n.parent->unwrap_internal());
    if (std::size_t{n.parent_slot} + 1 < parent.children.size())
      return parent.children[n.parent_slot + 1].index;
    const std::optional<ArenaIndex> next_parent = next_same_level_in_node(*n.parent);
    if (!next_parent)
      return std::nullopt;
    const NodeT& np = node(next_parent->unwrap_internal());
    // An empty internal neighbour ends the search as if there were none; the leaf branch below
    // treats the same state as a broken tree.
    if (np.children.empty())
      return std::nullopt;
    return np.children.front().index;
  }
  const Index parent_index = leaf(at.index()).parent;
  const NodeT& parent = node(parent_index);
  const std::size_t i = leaf_slot(parent, at.index());
  if (i + 1 < parent.children.size())
    return parent.children[i + 1].index;
  const std::optional<ArenaIndex> next_parent =
      next_same_level_in_node(ArenaIndex::internal(parent_index));
  if (!next_parent)
    return std::nullopt;
  const NodeT& np = node(next_parent->unwrap_internal());
  if (np.children.empty())
    missing("a child of internal node " + thunderdome::to_debug_string(next_parent->index()));
  return np.children.front().index;
}

// Mirrors next_same_level_in_node. On crossing into the left neighbour of the parent it takes the
// last child, since that is the one adjacent to `at`.
template <BTreeTrait P>
std::optional<ArenaIndex> BTree<P>::prev_same_level_in_node(ArenaIndex at) const {
  if (at.is_internal()) {
    const NodeT& n = node(at.index());
    if (!n.parent)
      return std::nullopt;
    const NodeT& parent = node(n.parent->unwrap_internal());
    if (n.parent_slot > 0)
      return parent.children[n.parent_slot - 1].index;
    const std::optional<ArenaIndex> prev_parent = prev_same_level_in_node(*n.parent);
    if (!prev_parent)
      return std::nullopt;
    const NodeT& pp = node(prev_parent->unwrap_internal());
    if (pp.children.empty())
      return std::nullopt;
    return pp.children.back().index;
  }
  const Index parent_index = leaf(at.index()).parent;
  const NodeT& parent = node(parent_index);
  const std::size_t i = leaf_slot(parent, at.index());
  if (i > 0)
    return parent.children[i - 1].index;
  const std::optional<ArenaIndex> prev_parent =
      prev_same_level_in_node(ArenaIndex::internal(parent_index));
  if (!prev_parent)
    return std::nullopt;
  const NodeT& pp = node(prev_parent->unwrap_internal());
  if (pp.children.empty())
    missing("a child of internal node " + thunderdome::to_debug_string(prev_parent->index()));
  return pp.children.back().index;
}

// Moves the first `len` entries of the path one step right on the level of entry len - 1. Entries
// from `len` on are not touched, so with a shorter `len` they no longer belong to the path. The
// slots are read from the path, which must therefore match the current tree. With slots 0, 2, 4
// under parents of 4 and 5 children, the last step cannot move, the middle one goes to 3 and the
// last restarts at 0.
template <BTreeTrait P>
bool BTree<P>::next_sibling(Path& path, std::size_t len) const {
  if (len < 2)
    return false;
  // The deepest step that can move right within its parent; the steps below
  // it then restart at their parents' first children.
  std::size_t level = len - 1;
  while (true) {
    const NodeT& parent = node(path[level - 1].arena.unwrap_internal());
    if (std::size_t{path[level].arr} + 1 < parent.children.size())
      break;
    // Entry 1 is a child of the root, so nothing lies further right. Nothing has been written yet,
    // and the caller's path is unchanged.
    if (level == 1)
      return false;
    --level;
  }
  {
    const NodeT& parent = node(path[level - 1].arena.unwrap_internal());
    const std::uint8_t arr = static_cast<std::uint8_t>(path[level].arr + 1);
    path[level] = {parent.children[arr].index, arr};
  }
  // This must run from the top down: each entry is looked up in the one above it, which has just
  // been replaced.
  for (std::size_t below = level + 1; below < len; ++below) {
    const Index parent_index = path[below - 1].arena.unwrap_internal();
    const NodeT& parent = node(parent_index);
    if (parent.children.empty())
      missing("a child of internal node " + thunderdome::to_debug_string(parent_index));
    path[below] = {parent.children.front().index, 0};
  }
  return true;
}

// Orders cursors by offset within one leaf, by child order under one parent, and otherwise by the
// slots of their ancestors just below the lowest common one.
template <BTreeTrait P>
std::strong_ordering BTree<P>::compare_pos(Cursor a, Cursor b) const {
  if (a.leaf == b.leaf)
    return a.offset <=> b.offset;
  const Index pa = leaf(a.leaf.index).parent;
  const Index pb = leaf(b.leaf.index).parent;
  if (pa == pb) {
    // Leaves store no slot, so whichever of the two turns up first in the scan is the lesser.
    for (const ChildT& c : node(pa).children) {
      if (c.index == a.leaf.arena())
        return std::strong_ordering::less;
      if (c.index == b.leaf.arena())
        return std::strong_ordering::greater;
    }
    missing("the two leaves among their parent's children");
  }
  const NodeT* na = &node(pa);
  const NodeT* nb = &node(pb);
  // Both sides climb in step, which meets at the common ancestor only if the leaves are equally
  // deep. The two nodes differ on entry and until their parents match, so the slots compared there
  // belong to different children.
  while (true) {
    if (!na->parent || !nb->parent)
      base::panic("compare_pos: the two cursors' leaves lie at different depths");
    if (*na->parent == *nb->parent)
      return na->parent_slot <=> nb->parent_slot;
    na = &node(na->parent->unwrap_internal());
    nb = &node(nb->parent->unwrap_internal());
  }
}

// Steps one offset forward, passing over empty leaves and crossing parents where needed; nullopt
// means no later leaf holds an element. For leaf lengths 3, 0, 2 and offset 2 in the first, the
// result is offset 0 in the third.
template <BTreeTrait P>
std::optional<Cursor> BTree<P>::shift_path_by_one_offset(Cursor cursor) const {
  const LeafT& start = leaf(cursor.leaf.index);
  if (cursor.offset + 1 < elem::rle_len(start.elem))
    return Cursor{cursor.leaf, cursor.offset + 1};
  // From here `e` counts from the start of the leaf at slot `i`. The loop begins with the cursor's
  // own leaf again and subtracts its length before moving on.
  std::size_t e = cursor.offset + 1;
  Index parent_index = start.parent;
  const NodeT* parent = &node(parent_index);
  std::size_t i = leaf_slot(*parent, cursor.leaf.index);
  while (true) {
    if (i == parent->children.size()) {
      const std::optional<ArenaIndex> next =
          next_same_level_in_node(ArenaIndex::internal(parent_index));
      if (!next)
        return std::nullopt;
      parent_index = next->unwrap_internal();
      parent = &node(parent_index);
      if (parent->children.empty())
        missing("a child of internal node " + thunderdome::to_debug_string(parent_index));
      e = 0;
      i = 0;
    }
    const ArenaIndex child = parent->children[i].index;
    const std::size_t u = elem::rle_len(leaf(child.unwrap_leaf()).elem);
    if (e < u)
      return Cursor{LeafIndex::from(child), e};
    e -= u;
    ++i;
  }
}

template <BTreeTrait P>
std::optional<LeafIndex> BTree<P>::first_leaf() const {
  const NodeT* n = &node(root_.unwrap_internal());
  while (true) {
    if (n->children.empty())
      return std::nullopt;
    const ArenaIndex first = n->children.front().index;
    if (first.is_leaf())
      return LeafIndex::from(first);
    n = &node(first.index());
  }
}

// The offset is the last element's full length, one past its final position, so the cursor marks
// an end and not an item.
template <BTreeTrait P>
std::optional<Cursor> BTree<P>::end_cursor() const {
  const NodeT* n = &node(root_.unwrap_internal());
  while (true) {
    if (n->children.empty())
      return std::nullopt;
    const ArenaIndex last = n->children.back().index;
    if (last.is_leaf())
      return Cursor{LeafIndex::from(last), elem::rle_len(leaf(last.index()).elem)};
    n = &node(last.index());
  }
}

// The next leaf is taken as it is, even if its element is empty; shift_path_by_one_offset is the
// one that skips such leaves.
template <BTreeTrait P>
std::optional<Cursor> BTree<P>::next_elem(LeafIndex l) const {
  const std::optional<ArenaIndex> next = next_same_level_in_node(l.arena());
  if (!next)
    return std::nullopt;
  return Cursor{LeafIndex::from(*next), 0};
}

// Tells whether `first` lies after `end`, which is accepted only when `end` and the leaves between
// them are all empty.
template <BTreeTrait P>
bool BTree<P>::range_is_reversed(LeafIndex first, LeafIndex end) const {
  if (first == end || compare_pos(Cursor{first, 0}, Cursor{end, 0}) < 0)
    return false;
  std::optional<ArenaIndex> at = end.arena();
  while (at && *at != first.arena() && elem::is_empty(leaf(at->index()).elem))
    at = next_same_level_in_node(*at);
  // The walk also stops at a leaf with content or at the end of the tree, and either one means the
  // order is truly broken.
  if (at != first.arena())
    base::panic("broken invariant: a range's start lies after its end");
  return true;
}

}  // namespace dorv::btree
