// Taking elements and emptied nodes out of the tree. A node left without
// children goes before any cache is recomputed: a cache computed over an
// empty child would take that child's nothing into account (a tree whose
// caches name their first and last element has none to take), so the
// caches are recomputed from the first ancestor that keeps children, and only
// then is that ancestor rebalanced.
#pragma once

#include <utility>

namespace dorv::btree {

template <BTreeTrait P>
auto BTree<P>::remove_leaf(Cursor cursor) -> std::optional<Elem> {
  const Index l = cursor.leaf.index;
  const auto found = leaves_.get(l);
  if (!found)
    return std::nullopt;
  const Index parent_index = found->parent;
  NodeT& parent = node_mut(parent_index);
  parent.children.remove(leaf_slot(parent, l));
  std::optional<LeafT> removed = leaves_.remove(l);
  if (!removed)
    missing("leaf " + thunderdome::to_debug_string(l));

  const std::size_t left = node(parent_index).children.size();
  if (left == 0) {
    remove_internal_node(parent_index);
  } else {
    recursive_update_cache(ArenaIndex::internal(parent_index), P::USES_DIFF, std::nullopt);
    if (left < kMinChildren)
      rebalance_upward(ArenaIndex::internal(parent_index));
  }
  return std::move(removed->elem);
}

template <BTreeTrait P>
void BTree<P>::remove_internal_node(Index n) {
  while (ArenaIndex::internal(n) != root_) {
    std::optional<NodeT> removed = nodes_.remove(n);
    if (!removed)
      missing("internal node " + thunderdome::to_debug_string(n));
    if (!removed->parent)
      base::panic("broken invariant: an internal node other than the root has no parent");
    const Index parent_index = removed->parent->unwrap_internal();
    node_mut(parent_index).children.remove(removed->parent_slot);
    update_children_parent_slot_from(ArenaIndex::internal(parent_index), removed->parent_slot);
    n = parent_index;
    if (!node(n).children.empty())
      break;
  }
  recursive_update_cache(ArenaIndex::internal(n), P::USES_DIFF, std::nullopt);
  if (node(n).children.size() < kMinChildren)
    rebalance_upward(ArenaIndex::internal(n));
}

template <BTreeTrait P>
void BTree<P>::filter_deleted_children(ArenaIndex at) {
  NodeT& n = node_mut(at.unwrap_internal());
  n.children.retain([this](const ChildT& c) { return contains(c.index); });
}

}  // namespace dorv::btree
