// Keeping the cached aggregates exact: recomputation along a path, a known
// difference carried to the root, and one pass in waves over a map of
// pending differences. No pass stops early: a zero difference still travels
// to the root and a recomputation always ends with the root's cache.
#pragma once

#include <unordered_set>
#include <utility>

namespace dorv::btree {

// Carries a change in an element or a node's children up to root_cache_. A leaf's own entry is
// always recomputed from its element; above it, a given difference is added level by level, one is
// derived at the first level, or each level is recomputed. A given difference must not yet be in
// the entries above the starting node, or it counts twice. The map version does the same for many
// changes at once, merging those that meet at a common ancestor.
template <BTreeTrait P>
void BTree<P>::recursive_update_cache(ArenaIndex at, bool diff_allowed,
                                      std::optional<CacheDiff> known_diff) {
  if (at.is_leaf()) {
    const LeafT& l = leaf(at.index());
    NodeT& parent = node_mut(l.parent);
    parent.children[leaf_slot(parent, at.index())].cache = P::get_elem_cache(l.elem);
    at = ArenaIndex::internal(l.parent);
  }
  if constexpr (P::USES_DIFF) {
    if (diff_allowed && known_diff) {
      recursive_update_cache_with_diff(at, *known_diff);
      return;
    }
    const NodeT& n = node(at.unwrap_internal());
    // The entry above still holds the old aggregate, so one comparison gives the difference for
    // the rest of the path. With a summing cache, an entry of 10 recomputed as 13 adds 3 to each
    // level above. The root has no such entry and falls through to the recomputation.
    if (diff_allowed && n.parent) {
      Cache now = calc_cache(n);
      const Index parent_index = n.parent->unwrap_internal();
      const std::size_t slot = n.parent_slot;
      Cache& entry = node_mut(parent_index).children[slot].cache;
      const CacheDiff diff = P::cache_difference(now, entry);
      entry = std::move(now);
      recursive_update_cache_with_diff(ArenaIndex::internal(parent_index), diff);
      return;
    }
  }
  Index current = at.unwrap_internal();
  // Works strictly upwards, since each recomputation reads the entry written in the step before.
  while (true) {
    const NodeT& n = node(current);
    if (!n.parent)
      break;
    Cache now = calc_cache(n);
    const Index parent_index = n.parent->unwrap_internal();
    const std::size_t slot = n.parent_slot;
    node_mut(parent_index).children[slot].cache = std::move(now);
    current = parent_index;
  }
  root_cache_ = calc_cache(node(root_.unwrap_internal()));
}

// The first entry changed is the one for this node in its parent; the node's own children must
// already include the change. Two levels below the root, that makes two entries and then
// root_cache_.
template <BTreeTrait P>
void BTree<P>::recursive_update_cache_with_diff(ArenaIndex at, const CacheDiff& diff) {
  Index current = at.unwrap_internal();
  while (true) {
    const NodeT& n = node(current);
    if (!n.parent)
      break;
    const Index parent_index = n.parent->unwrap_internal();
    const std::size_t slot = n.parent_slot;
    P::add_diff(node_mut(parent_index).children[slot].cache, diff);
    current = parent_index;
  }
  P::add_diff(root_cache_, diff);
}

template <BTreeTrait P>
void BTree<P>::update_dirty_cache_map(DirtyMap dirty) {
  // The wave holds the nodes to visit next, apart from the map, so entries can be added to and
  // erased from the map during the pass.
  std::unordered_set<ArenaIndex, ArenaIndexHash> wave;
  wave.reserve(dirty.size());
  for (const auto& entry : dirty)
    wave.insert(entry.first);

  while (!wave.empty()) {
    std::unordered_set<ArenaIndex, ArenaIndexHash> next;
    auto carry = [&dirty, &next](Index parent_index, CacheDiff diff) {
      const ArenaIndex up = ArenaIndex::internal(parent_index);
      next.insert(up);
      // Differences from several children add up in one entry, so the parent can usually be
      // handled once for all of them.
      if (auto pending = dirty.find(up); pending != dirty.end())
        P::combine_diffs(pending->second, diff);
      else
        dirty.emplace(up, std::move(diff));
    };
    for (const ArenaIndex at : wave) {
      if (at.is_leaf()) {
        const LeafT& l = leaf(at.index());
        auto found = dirty.find(at);
        // Only internal nodes are carried upwards, so a leaf is met in the first wave alone, with
        // its original entry still present.
        if (found == dirty.end())
          missing("the dirty map's entry of leaf " + thunderdome::to_debug_string(at.index()));
        CacheDiff diff = std::move(found->second);
        dirty.erase(found);
        NodeT& parent = node_mut(l.parent);
        P::add_diff(parent.children[leaf_slot(parent, at.index())].cache, diff);
        carry(l.parent, std::move(diff));
        continue;
      }
      const NodeT& n = node(at.index());
      // Nothing is carried from the root, which lets the waves run out.
      if (!n.parent)
        continue;  // the root: its entry waits for the final recomputation
      const Index parent_index = n.parent->unwrap_internal();
      auto [child, parent] = nodes_.get2_mut(at.index(), parent_index);
      if (!child || !parent)
        missing("a node and its parent in the dirty map's pass");
      if (child->parent_slot >= parent->children.size())
        base::panic("parent slot " + std::to_string(child->parent_slot) + " outside " +
                    std::to_string(parent->children.size()) + " children");
      Cache& entry = parent->children[child->parent_slot].cache;
      if (auto found = dirty.find(at); found != dirty.end()) {
        CacheDiff diff = std::move(found->second);
        dirty.erase(found);
        P::add_diff(entry, diff);
        carry(parent_index, std::move(diff));
      } else {
        // A node can return without an entry: if it and its leaf start in the same wave and the
        // leaf goes first, the node uses up the combined difference, yet the leaf has also queued
        // it for the next wave. Recomputing then finds what difference remains.
        Cache now = calc_cache(*child);
        CacheDiff diff = P::cache_difference(now, entry);
        entry = std::move(now);
        carry(parent_index, std::move(diff));
      }
    }
    wave = std::move(next);
  }
  root_cache_ = calc_cache(node(root_.unwrap_internal()));
}

}  // namespace dorv::btree
