// Changes in place over many leaves: `update` runs a function over every
// element between two cursors and gathers the cache differences it reports
// per node, so each ancestor is touched once per level; the filtered walk
// runs a function over the leaves of the subtrees a test on their caches
// selects. Single leaves that may be cut into pieces are update_leaf.h's.
#pragma once

#include <utility>
#include <vector>

namespace dorv::btree {

template <BTreeTrait P>
template <typename F>
NewLeaves BTree<P>::update(Cursor start, Cursor end, F&& f) {
  NewLeaves out;
  // The end first: cutting there keeps the start cursor's leaf and offset.
  const LeafSplit at_end = split_leaf_if_needed(end);
  if (at_end.new_leaf)
    out.push_back(*at_end.new_leaf);
  const LeafSplit at_start = split_leaf_if_needed(start);
  if (at_start.new_leaf)
    out.push_back(*at_start.new_leaf);
  if (!at_start.new_pos)
    return out;
  const std::optional<LeafIndex> stop =
      at_end.new_pos ? std::optional<LeafIndex>(at_end.new_pos->leaf) : std::nullopt;
  if (stop && range_is_reversed(at_start.new_pos->leaf, *stop))
    return out;

  Path path = get_path(at_start.new_pos->leaf.arena());
  DirtyMap dirty;
  std::vector<LeafIndex> emptied;
  while (true) {
    const LeafIndex l = LeafIndex::from(path.back().arena);
    if (stop && l == *stop)
      break;
    Elem& e = leaf_mut(l.index).elem;
    std::optional<CacheDiff> diff = f(e);
    if (elem::is_empty(e))
      emptied.push_back(l);
    if (diff) {
      if constexpr (P::USES_DIFF)
        dirty.emplace(l.arena(), std::move(*diff));
      else
        recursive_update_cache(l.arena(), false, std::nullopt);
    }
    if (!next_sibling(path))
      break;
  }
  if (!dirty.empty())
    update_dirty_cache_map(std::move(dirty));
  else
    root_cache_ = calc_cache(node(root_.unwrap_internal()));

  for (const LeafIndex l : emptied)
    remove_leaf(Cursor{l, 0});
  // A leaf cut off at an end and then emptied is gone: it is not reported.
  out.retain([this](const LeafIndex& l) { return contains(l.arena()); });
  return out;
}

template <BTreeTrait P>
template <typename Filter, typename F>
void BTree<P>::update_cache_and_elem_with_filter(Filter&& filter, F&& f) {
  std::vector<ArenaIndex> stack{root_};
  while (!stack.empty()) {
    const ArenaIndex at = stack.back();
    stack.pop_back();
    if (at.is_leaf()) {
      f(leaf_mut(at.index()).elem);
      continue;
    }
    for (ChildT& c : node_mut(at.index()).children) {
      if (filter(c.cache))
        stack.push_back(c.index);
    }
  }
  // The filter rewrote the caches below the root; the root's own follows.
  root_cache_ = calc_cache(node(root_.unwrap_internal()));
}

}  // namespace dorv::btree
