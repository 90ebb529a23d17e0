// Making trees and adding at their ends: `new`, `from_iter` (and the bulk
// build it shares with `insert_many_by_cursor`), `push`, `prepend`.
#pragma once

#include <utility>
#include <vector>

namespace dorv::btree {

// Creates trees and grows them at either end. A new tree already owns an empty internal root, so
// root_ resolves from the start; this needs nodes_ to be initialised before root_. Bulk building
// fills nodes level by level from the leaves up and then replaces that root. The single-element
// paths walk down one edge, try to merge with the outermost leaf, and otherwise add a leaf, update
// the caches and only then split a full node.
template <BTreeTrait P>
BTree<P>::BTree() : root_(ArenaIndex::internal(nodes_.insert(NodeT{}))) {}

template <BTreeTrait P>
template <std::ranges::sized_range R>
BTree<P> BTree<P>::from_iter(R&& elems) {
  BTree tree;
  tree.build_levels(std::forward<R>(elems));
  return tree;
}

// Replaces the root without releasing children it may have had, so the tree must be empty:
// from_iter passes a fresh one and insert_many_by_cursor checks. An empty range leaves one root
// without children.
template <BTreeTrait P>
template <std::ranges::sized_range R>
void BTree<P>::build_levels(R&& elems) {
  // A working record for one internal node while its level is built.
  struct TempInternalNode {
    Index index;
    detail::ChildVec<Cache> children;
  };
  const Index first_root = root_.unwrap_internal();
  std::vector<TempInternalNode> level;
  level.reserve(std::ranges::size(elems) / kBulkGroup + 1);
  auto open = [this](std::vector<TempInternalNode>& into) {
    into.push_back({nodes_.insert(NodeT{}), {}});
  };

  open(level);
  for (auto&& e : elems) {
    // Groups are filled greedily and only the last may be short: 2 * kBulkGroup + 1 elements open
    // three nodes, the third with one child.
    if (level.back().children.size() == kBulkGroup)
      open(level);
    Elem elem(std::forward<decltype(e)>(e));
    Cache cache = P::get_elem_cache(elem);
    // The node is already in the arena, so the leaf can name its parent at once, though the node's
    // children stay in the working record until the level above is built.
    const Index leaf = leaves_.insert(LeafT{std::move(elem), level.back().index});
    level.back().children.push(ChildT{ArenaIndex::leaf(leaf), std::move(cache)});
  }

  while (level.size() > 1) {
    std::vector<TempInternalNode> upper;
    upper.reserve(level.size() / kBulkGroup + 1);
    open(upper);
    for (TempInternalNode& lower : level) {
      if (upper.back().children.size() == kBulkGroup)
        open(upper);
      // The aggregate must be taken before the children are moved out of the working record.
      Cache cache{};
      P::calc_cache_internal(cache, lower.children.span());
      NodeT& n = node_mut(lower.index);
      n.children = std::move(lower.children);
      n.parent = ArenaIndex::internal(upper.back().index);
      // The size before the push is the position this node is about to take in its parent.
      n.parent_slot = static_cast<std::uint8_t>(upper.back().children.size());
      upper.back().children.push(ChildT{ArenaIndex::internal(lower.index), std::move(cache)});
    }
    level = std::move(upper);
  }

  // The one record left has had no parent assigned and its children are still in the working
  // record, so both the root cache and the children are settled here.
  TempInternalNode& last = level.front();
  root_cache_ = Cache{};
  P::calc_cache_internal(root_cache_, last.children.span());
  node_mut(last.index).children = std::move(last.children);
  nodes_.remove(first_root);
  root_ = ArenaIndex::internal(last.index);
}

template <BTreeTrait P>
Cursor BTree<P>::push(Elem elem) {
  const Index root = root_.unwrap_internal();
  if (node(root).children.empty()) {
    const CacheDiff diff = elem_diff(elem);
    Cache cache = P::get_elem_cache(elem);
    const Index l = leaves_.insert(LeafT{std::move(elem), root});
    node_mut(root).children.push(ChildT{ArenaIndex::leaf(l), std::move(cache)});
    // The new entry already carries its cache; the root has no parent, so this changes only
    // root_cache_.
    recursive_update_cache(root_, P::USES_DIFF, diff);
    return {LeafIndex{l}, 0};
  }

  Index parent = root;
  while (true) {
    const NodeT& n = node(parent);
    if (n.children.empty())
      missing("a child of internal node " + thunderdome::to_debug_string(parent));
    const ArenaIndex last = n.children.back().index;
    if (last.is_leaf())
      break;
    parent = last.index();
  }
  const Index last_leaf = node(parent).children.back().index.index();
  // Taken before the merge or the move can use up the element.
  const CacheDiff diff = elem_diff(elem);
  LeafT& l = leaf_mut(last_leaf);
  if (elem::can_merge(l.elem, elem)) {
    const std::size_t old_len = elem::rle_len(l.elem);
    elem::merge_right(l.elem, elem);
    recursive_update_cache(ArenaIndex::leaf(last_leaf), P::USES_DIFF, diff);
    // The cursor marks where the added content begins: a last leaf of length 5 gives offset 5.
    return {LeafIndex{last_leaf}, old_len};
  }

  Cache cache = P::get_elem_cache(elem);
  const Index added = leaves_.insert(LeafT{std::move(elem), parent});
  node_mut(parent).children.push(ChildT{ArenaIndex::leaf(added), std::move(cache)});
  // Starts at the parent because the new leaf's entry was pushed with its cache; only the
  // aggregates above still lack the element.
  recursive_update_cache(ArenaIndex::internal(parent), P::USES_DIFF, diff);
  split_at_full(parent);
  return {LeafIndex{added}, 0};
}

template <BTreeTrait P>
Cursor BTree<P>::prepend(Elem elem) {
  const Index root = root_.unwrap_internal();
  if (node(root).children.empty())
    return push(std::move(elem));

  Index parent = root;
  while (true) {
    const NodeT& n = node(parent);
    if (n.children.empty())
      missing("a child of internal node " + thunderdome::to_debug_string(parent));
    const ArenaIndex first = n.children.front().index;
    if (first.is_leaf())
      break;
    parent = first.index();
  }
  const Index first_leaf = node(parent).children.front().index.index();
  LeafT& f = leaf_mut(first_leaf);
  if (elem::can_merge(elem, f.elem)) {
    elem::merge_left(f.elem, elem);
    // No difference is passed, so with USES_DIFF the update derives one by comparing the
    // recomputed parent with its old entry one level up.
    recursive_update_cache(ArenaIndex::leaf(first_leaf), P::USES_DIFF, std::nullopt);
    return {LeafIndex{first_leaf}, 0};
  }

  Cache cache = P::get_elem_cache(elem);
  const Index added = leaves_.insert(LeafT{std::move(elem), parent});
  // The siblings move up one place. They are leaves, whose slots are found by scanning, so no
  // stored position needs renumbering.
  node_mut(parent).children.insert(0, ChildT{ArenaIndex::leaf(added), std::move(cache)});
  recursive_update_cache(ArenaIndex::internal(parent), P::USES_DIFF, std::nullopt);
  split_at_full(parent);
  return {LeafIndex{added}, 0};
}

// A node may reach kMaxChildren for a moment after an insertion, but must not stay there; callers
// run this after their cache update.
template <BTreeTrait P>
void BTree<P>::split_at_full(Index parent) {
  if (node(parent).children.size() >= kMaxChildren)
    split_at(ArenaIndex::internal(parent));
}

}  // namespace dorv::btree
