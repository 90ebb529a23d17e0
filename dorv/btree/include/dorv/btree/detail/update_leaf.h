// The change of one leaf's element in place. The update may change the
// element, empty it, or cut it and leave up to two pieces that follow it;
// afterwards an emptied leaf is gone (its parent rebalanced), the pieces have
// leaves of their own right after it (or a single piece joined the next leaf
// of the same parent), and every cache above is exact again.
#pragma once

#include <utility>

namespace dorv::btree {

template <BTreeTrait P>
template <typename F>
LeafUpdateOutcome BTree<P>::update_leaf(LeafIndex target, F&& update) {
  const Index l = target.index;
  Index parent_index = leaf(l).parent;
  ElemChange<Elem> change = update(leaf_mut(l).elem);
  std::optional<Elem> first = std::move(change.first);
  std::optional<Elem> second = std::move(change.second);

  // Empty pieces go; the rest keep their order, packed into `first`.
  if (first && elem::is_empty(*first)) {
    first = std::move(second);
    second.reset();
    if (first && elem::is_empty(*first))
      first.reset();
  }
  if (second && elem::is_empty(*second))
    second.reset();
  if (!first && second)
    std::swap(first, second);
  // An emptied element gives its place to the first piece.
  if (Elem& e = leaf_mut(l).elem; elem::is_empty(e) && first) {
    e = std::move(*first);
    first = std::move(second);
    second.reset();
  }
  const bool emptied = elem::is_empty(leaf(l).elem);

  if (change.changed)
    recursive_update_cache(target.arena(), P::USES_DIFF, std::nullopt);
  if (emptied) {
    // Its slot's cache is already nothing: no cache changes again.
    leaves_.remove(l);
    NodeT& parent = node_mut(parent_index);
    const std::size_t before = parent.children.size();
    parent.children.remove(leaf_slot(parent, l));
    if (before <= kMinChildren)
      rebalance_upward(ArenaIndex::internal(parent_index));
    return {false, {}};
  }
  if (!first)
    return {true, {}};

  if (!second) {
    // One piece joins the next leaf when they merge, never a leaf under
    // another parent.
    const NodeT& parent = node(parent_index);
    const std::size_t i = leaf_slot(parent, l);
    if (i + 1 < parent.children.size()) {
      const LeafIndex next = LeafIndex::from(parent.children[i + 1].index);
      Elem& n = leaf_mut(next.index).elem;
      if (elem::can_merge(*first, n)) {
        elem::merge_left(n, *first);
        recursive_update_cache(next.arena(), P::USES_DIFF, std::nullopt);
        NewLeaves out;
        out.push_back(next);
        return {true, out};
      }
    }
  }

  const std::size_t needed = node(parent_index).children.size() + 1 + (second ? 1 : 0);
  if (needed >= kMaxChildren) {
    split_at(ArenaIndex::internal(parent_index));
    parent_index = leaf(l).parent;
  }
  const detail::FixedVec<ChildT, 2> added =
      children_from_new_elems(parent_index, std::move(first), std::move(second));
  NodeT& parent = node_mut(parent_index);
  const std::size_t i = leaf_slot(parent, l);
  NewLeaves out;
  for (std::size_t k = 0; k < added.size(); ++k) {
    out.push_back(LeafIndex::from(added[k].index));
    parent.children.insert(i + 1 + k, added[k]);
  }
  if (parent.children.full())
    base::panic("assertion failed: !parent.is_full()");
  recursive_update_cache(ArenaIndex::internal(parent_index), P::USES_DIFF, std::nullopt);
  return {true, out};
}

}  // namespace dorv::btree
