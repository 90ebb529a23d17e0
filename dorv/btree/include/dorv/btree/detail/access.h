// Lookups of the tree's records that must succeed: a node or leaf named by
// the tree's own links that does not resolve is a broken invariant.
#pragma once

#include <string>

namespace dorv::btree {

// Turns arena lookups into plain references and panics, naming the kind of record and its index,
// when one does not resolve. Code that follows the tree's own links can therefore use the result
// unchecked, while get_elem and get_elem_mut pass on the arena's own answer. The cache helpers
// work from one level only: calc_cache reads the entries stored in a node, so these must be
// current before it runs.
template <BTreeTrait P>
void BTree<P>::missing(std::string_view what) {
  base::panic("required value is missing: " + std::string(what));
}

template <BTreeTrait P>
void BTree<P>::missing_index(const char* kind, Index i) {
  missing(std::string(kind) + " " + thunderdome::to_debug_string(i));
}

template <BTreeTrait P>
auto BTree<P>::node(Index i) const -> const NodeT& {
  const auto n = nodes_.get(i);
  if (!n)
    missing_index("internal node", i);
  return *n;
}

template <BTreeTrait P>
auto BTree<P>::node_mut(Index i) -> NodeT& {
  const auto n = nodes_.get_mut(i);
  if (!n)
    missing_index("internal node", i);
  return *n;
}

template <BTreeTrait P>
auto BTree<P>::leaf(Index i) const -> const LeafT& {
  const auto l = leaves_.get(i);
  if (!l)
    missing_index("leaf", i);
  return *l;
}

template <BTreeTrait P>
auto BTree<P>::leaf_mut(Index i) -> LeafT& {
  const auto l = leaves_.get_mut(i);
  if (!l)
    missing_index("leaf", i);
  return *l;
}

// A leaf records its parent but not its position there, so the slot comes from a scan. It holds
// only until the parent's children shift.
template <BTreeTrait P>
std::size_t BTree<P>::leaf_slot(const NodeT& parent, Index l) {
  const ArenaIndex want = ArenaIndex::leaf(l);
  for (std::size_t i = 0; i < parent.children.size(); ++i) {
    if (parent.children[i].index == want)
      return i;
  }
  missing("leaf " + thunderdome::to_debug_string(l) + " among its parent's children");
}

template <BTreeTrait P>
auto BTree<P>::calc_cache(const NodeT& n) -> Cache {
  Cache c{};
  P::calc_cache_internal(c, n.children.span());
  return c;
}

template <BTreeTrait P>
auto BTree<P>::elem_diff(const Elem& e) -> CacheDiff {
  return P::diff_of_cache(P::get_elem_cache(e));
}

// The kind held in the index picks the arena, so a leaf index is not looked up among the nodes.
template <BTreeTrait P>
bool BTree<P>::contains(ArenaIndex a) const {
  return a.is_leaf() ? leaves_.contains(a.index()) : nodes_.contains(a.index());
}

template <BTreeTrait P>
auto BTree<P>::get_elem(LeafIndex l) const -> thunderdome::Ref<const Elem> {
  return leaves_.get(l.index).member(&LeafT::elem);
}

// Updates no cache: after a change to the element, the aggregates above it still describe the old
// value.
template <BTreeTrait P>
auto BTree<P>::get_elem_mut(LeafIndex l) -> thunderdome::Ref<Elem> {
  return leaves_.get_mut(l.index).member(&LeafT::elem);
}

}  // namespace dorv::btree
