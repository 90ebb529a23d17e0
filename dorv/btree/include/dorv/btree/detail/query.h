// Queries: one descent from the root by a finder, the sum of everything
// before a cursor, two positions at once, and the pieces of a range.
#pragma once

#include <utility>

namespace dorv::btree {

// Turns positions into cursors and ranges by walking down from the root. A finder picks a child
// from the cached summaries at each node and settles the offset in the leaf; range does this
// twice, and iter_range turns cursors into the paths its iterator needs. An empty tree gives
// nullopt from the queries, but iter_range requires a leaf.
template <BTreeTrait P>
template <typename F>
std::pair<std::optional<QueryOutcome>, F> BTree<P>::query_with_finder_return(F finder) const {
  static_assert(Finder<F, Cache, Elem>);
  const NodeT* n = &node(root_.unwrap_internal());
  if (n->children.empty())
    return {std::nullopt, std::move(finder)};
  bool found = true;
  while (true) {
    if (n->children.empty())
      missing("a child of an internal node below the root");
    const Choice choice = finder.choose_child(n->children.span());
    // One step outside makes the whole result not found, yet the descent goes on, so the caller
    // still gets a cursor. The finder's `at` must be a valid child index.
    found = found && choice.inside;
    const ArenaIndex child = n->children[choice.at].index;
    if (child.is_leaf()) {
      const Choice in_leaf = finder.confirm_leaf(leaf(child.index()).elem);
      found = found && in_leaf.inside;
      return {QueryOutcome{Cursor{LeafIndex::from(child), in_leaf.at}, found}, std::move(finder)};
    }
    n = &node(child.index());
  }
}

// At each level the children left of the path are reported, then the leaf itself with the cursor's
// offset. Path slots 0, 2, 1 give the root's children 0 and 1, then child 0 of the node below:
// everything before the leaf, once and in order.
template <BTreeTrait P>
template <typename OnCache, typename OnLeaf>
void BTree<P>::visit_previous_caches(Cursor cursor, OnCache&& on_cache, OnLeaf&& on_leaf) const {
  const Path path = get_path(cursor.leaf.arena());
  for (std::size_t level = 0; level + 1 < path.size(); ++level) {
    const NodeT& n = node(path[level].arena.unwrap_internal());
    for (std::size_t i = 0; i < path[level + 1].arr; ++i)
      on_cache(n.children[i].cache);
  }
  on_leaf(leaf(cursor.leaf.index).elem, cursor.offset);
}

template <BTreeTrait P>
template <typename Measure>
std::optional<std::pair<QueryOutcome, QueryOutcome>> BTree<P>::range(std::uint64_t start,
                                                                     std::uint64_t end) const {
  auto from = query_with_finder_return(LengthFinder<Measure>(start)).first;
  if (!from)
    return std::nullopt;
  // Only an empty root yields nullopt, and the first query has ruled that out, so `to` can be
  // dereferenced.
  auto to = query_with_finder_return(LengthFinder<Measure>(end)).first;
  return std::pair{*from, *to};
}

template <BTreeTrait P>
RangeIter<BTree<P>> BTree<P>::iter_range(std::optional<Cursor> start, std::optional<Cursor> end,
                                         bool end_inclusive) const {
  if (!start) {
    const std::optional<LeafIndex> first = first_leaf();
    if (!first)
      missing("a first leaf: iter_range on an empty tree");
    start = Cursor{*first, 0};
  }
  if (!end) {
    end = end_cursor();
    if (!end)
      missing("a last leaf: iter_range on an empty tree");
    // Without a given end the caller's flag is overruled.
    end_inclusive = true;
  }
  Iter<BTree> leaves(*this, get_path(start->leaf.arena()), get_path(end->leaf.arena()));
  return RangeIter<BTree>(std::move(leaves), *start, *end, end_inclusive);
}

}  // namespace dorv::btree
