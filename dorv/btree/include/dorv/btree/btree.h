// `BTree<P>`: a position-ordered B-tree without keys. Every leaf holds one
// element (a run of the sequence), the order of the leaves is the order of
// the sequence, and every internal node keeps beside each child the cached
// aggregate of that child's subtree, so a position is found and changed in
// logarithmic time without being stored. Nodes and leaves live in two
// generational arenas and name each other by index; a stale index stops
// resolving instead of reaching another node.
//
// Shape: the root is always an internal node and keeps its index (only
// `from_iter` makes a fresh one); the children of one node are all leaves or
// all internal nodes; all leaves lie at one depth; a node holds at most 11
// children at rest (reaching 12 splits it into 6 and 6) and a node below the
// root with fewer than 6 lacks children and is rebalanced on removal.
//
// Nothing here returns an error: the tree is never given outside data, and a
// broken invariant stops the program with a fixed message. A tree has one
// owner and is used on one thread at a time.
//
// The operations are defined in detail/: building and appending (build.h),
// insertion at a cursor (insert.h), insertion by query and of runs
// (insert_query.h), node splits (split.h), caches (cache.h), navigation
// (navigate.h), queries (query.h), changes over a range (update.h), of one
// leaf (update_leaf.h) and of batches of leaf ranges (update_ranges.h),
// removal (remove.h) and rebalancing (rebalance.h). The removing iterator is
// `Drain` (drain.h).
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dorv/btree/element.h"
#include "dorv/btree/finder.h"
#include "dorv/btree/iter.h"
#include "dorv/btree/path.h"
#include "dorv/btree/records.h"
#include "dorv/btree/trait.h"
#include "dorv/thunderdome/arena.h"

namespace dorv::btree {

template <BTreeTrait P>
class BTree {
 public:
  using Elem = typename P::Elem;
  using Cache = typename P::Cache;
  using CacheDiff = typename P::CacheDiff;
  using NodeT = Node<Cache>;
  using LeafT = LeafNode<Elem>;
  using ChildT = Child<Cache>;
  // Per node, how much its aggregate changed that its entry in its parent
  // does not show yet.
  using DirtyMap = std::unordered_map<ArenaIndex, CacheDiff, ArenaIndexHash>;

  // An empty tree: a root without children.
  BTree();
  // A tree of `elems` in order, ten children per node on every level.
  template <std::ranges::sized_range R>
  static BTree from_iter(R&& elems);

  // Records.
  ArenaIndex root() const { return root_; }
  const Cache& root_cache() const { return root_cache_; }
  bool empty() const { return node(root_.unwrap_internal()).children.empty(); }
  const thunderdome::Arena<NodeT>& nodes() const { return nodes_; }
  const thunderdome::Arena<LeafT>& leaves() const { return leaves_; }
  // The node or leaf an index names, or an empty Ref when it no longer
  // resolves. A Ref is good until the tree next inserts or removes a node or
  // leaf (thunderdome/ref.h); look it up again after that.
  thunderdome::Ref<const NodeT> get_internal(ArenaIndex a) const {
    return nodes_.get(a.unwrap_internal());
  }
  thunderdome::Ref<const LeafT> get_leaf(ArenaIndex a) const {
    return leaves_.get(a.unwrap_leaf());
  }
  bool contains(ArenaIndex a) const;
  thunderdome::Ref<const Elem> get_elem(LeafIndex l) const;
  // The element to change in place; the caller brings the caches up to date
  // (`recursive_update_cache`) before the next query.
  thunderdome::Ref<Elem> get_elem_mut(LeafIndex l);

  // Appending and inserting, each returning where the new content starts.
  Cursor push(Elem elem);
  Cursor prepend(Elem elem);
  InsertOutcome insert_by_path(Cursor cursor, Elem elem);
  LeafSplit split_leaf_if_needed(Cursor cursor);
  // For the update of one leaf: the at most two elements it produced, each
  // made a new leaf under `parent`, as children in order.
  detail::FixedVec<ChildT, 2> children_from_new_elems(Index parent, std::optional<Elem> first,
                                                      std::optional<Elem> second);

  // Insertion by query: a new leaf for `elem` where `finder` lands (`push`
  // on an empty tree); the cursor names the new leaf, `split_right` the
  // right part of an element cut to make room.
  template <typename F>
  InsertOutcome insert(F finder, Elem elem);
  // `items` in order at `cursor`, merged with each other and with the
  // element before the cursor where they can; without a cursor the tree
  // must be empty (one item is appended) and is built from them.
  template <std::ranges::input_range R>
  void insert_many_by_cursor(std::optional<Cursor> cursor, R&& items);

  // Changes in place. `update` runs `f` (Elem& -> optional<CacheDiff>: none
  // when the element's cache did not change) on every element from `start`
  // to `end` and removes the elements it emptied; it answers the leaves cut
  // off at the two ends that are still in the tree (the end's first).
  template <typename F>
  NewLeaves update(Cursor start, Cursor end, F&& f);
  // Runs `filter` (Cache& -> bool: enter the child) on the child caches of
  // every node it enters, from the root, and `f` on every leaf reached. The
  // filter keeps the caches it passes right; the root's is recomputed.
  template <typename Filter, typename F>
  void update_cache_and_elem_with_filter(Filter&& filter, F&& f);
  // Runs `update` (Elem& -> ElemChange<Elem>) on one leaf's element and
  // restores the tree: an emptied leaf goes, the pieces follow the leaf.
  template <typename F>
  LeafUpdateOutcome update_leaf(LeafIndex leaf, F&& update);
  // Applies `f` (Elem&, const Arg&) to the units each entry names, cutting
  // elements at the ranges' ends; answers the leaves of the cut-off pieces.
  template <typename Arg, typename F>
  std::vector<LeafIndex> update_leaves_with_arg_in_ranges(std::vector<LeafRangeUpdate<Arg>> entries,
                                                          F&& f);

  // Node splits: `split_at` halves a node and climbs while parents fill up.
  void split_at(ArenaIndex node);
  void split_root(Cache left_cache, ChildT right);

  // Removal and rebalancing.
  std::optional<Elem> remove_leaf(Cursor cursor);
  void remove_internal_node(Index node);
  std::optional<ArenaIndex> handle_lack_single_layer(ArenaIndex node);
  void try_reduce_levels();
  void filter_deleted_children(ArenaIndex node);

  // Caches.
  void recursive_update_cache(ArenaIndex node, bool diff_allowed,
                              std::optional<CacheDiff> known_diff);
  void recursive_update_cache_with_diff(ArenaIndex node, const CacheDiff& diff);
  void update_dirty_cache_map(DirtyMap dirty);

  // Navigation; none of it reads a cache.
  Path get_path(ArenaIndex node) const;
  std::optional<ArenaIndex> next_same_level_in_node(ArenaIndex node) const;
  std::optional<ArenaIndex> prev_same_level_in_node(ArenaIndex node) const;
  // Moves the last step of `path` to the next node of its level.
  bool next_sibling(Path& path) const { return next_sibling(path, path.size()); }
  // The same on the first `len` steps of `path`.
  bool next_sibling(Path& path, std::size_t len) const;
  std::strong_ordering compare_pos(Cursor a, Cursor b) const;
  std::optional<Cursor> shift_path_by_one_offset(Cursor cursor) const;
  std::optional<LeafIndex> first_leaf() const;
  std::optional<Cursor> end_cursor() const;
  std::optional<Cursor> next_elem(LeafIndex leaf) const;

  // Queries. An empty tree gives no outcome.
  template <typename F>
  std::pair<std::optional<QueryOutcome>, F> query_with_finder_return(F finder) const;
  // Shows `on_cache` the cache of every subtree before the cursor's leaf, in
  // order, then `on_leaf` the leaf's element and the cursor's offset.
  template <typename OnCache, typename OnLeaf>
  void visit_previous_caches(Cursor cursor, OnCache&& on_cache, OnLeaf&& on_leaf) const;
  // The outcomes for two positions by length.
  template <typename Measure>
  std::optional<std::pair<QueryOutcome, QueryOutcome>> range(std::uint64_t start,
                                                             std::uint64_t end) const;

  // Reading in order (iter.h).
  ElemIter<BTree> iter() const { return ElemIter<BTree>(*this); }
  template <typename Carried, typename Filter>
  FilterIter<BTree, Carried, Filter> iter_with_filter(Filter filter) const {
    return FilterIter<BTree, Carried, Filter>(*this, std::move(filter));
  }
  // The pieces of the elements from `start` (absent: the beginning) to `end`
  // (absent: the end, included).
  RangeIter<BTree> iter_range(std::optional<Cursor> start, std::optional<Cursor> end,
                              bool end_inclusive) const;

  // Structure.
  void purge(ArenaIndex node);
  void update_children_parent_slot_from(ArenaIndex node, std::size_t first);

 private:
  template <BTreeTrait Q>
  friend class Drain;

  [[noreturn]] static void missing(std::string_view what);
  [[noreturn, gnu::cold, gnu::noinline]] static void missing_index(const char* kind, Index i);
  const NodeT& node(Index i) const;
  NodeT& node_mut(Index i);
  const LeafT& leaf(Index i) const;
  LeafT& leaf_mut(Index i);
  // The position of leaf `l` among `parent`'s children.
  static std::size_t leaf_slot(const NodeT& parent, Index l);
  static Cache calc_cache(const NodeT& n);
  static CacheDiff elem_diff(const Elem& e);
  void rebalance_upward(ArenaIndex from);
  void split_at_full(Index parent);
  // Fills an empty tree with `elems`, ten children per node on every level;
  // the old root gives way to the top node.
  template <std::ranges::sized_range R>
  void build_levels(R&& elems);
  void insert_one_by_cursor(std::optional<Cursor> cursor, Elem elem);
  // Joins each item with the one after it where they merge.
  static std::vector<Elem> merge_pairs(std::vector<Elem> items);
  // Whether a range that starts at leaf `first` and ends before leaf `end`
  // runs backwards: true when only empty elements lie from `end` up to
  // `first` (both ends name one position; the range is empty). A start
  // further on lies after the end and stops the program.
  bool range_is_reversed(LeafIndex first, LeafIndex end) const;

  thunderdome::Arena<NodeT> nodes_;
  thunderdome::Arena<LeafT> leaves_;
  Cache root_cache_{};
  ArenaIndex root_;
};

// Rebalances every lacking node between the root and `leaf`, again and again
// while passes keep finding new ones. Never collapses the root.
template <BTreeTrait P>
void handle_lack_on_path_to_leaf(BTree<P>& tree, ArenaIndex leaf);

}  // namespace dorv::btree

#include "dorv/btree/detail/access.h"
#include "dorv/btree/detail/build.h"
#include "dorv/btree/detail/cache.h"
#include "dorv/btree/detail/insert.h"
#include "dorv/btree/detail/insert_query.h"
#include "dorv/btree/detail/navigate.h"
#include "dorv/btree/detail/query.h"
#include "dorv/btree/detail/rebalance.h"
#include "dorv/btree/detail/remove.h"
#include "dorv/btree/detail/split.h"
#include "dorv/btree/detail/structure.h"
#include "dorv/btree/detail/update.h"
#include "dorv/btree/detail/update_leaf.h"
#include "dorv/btree/detail/update_ranges.h"
#include "dorv/btree/drain.h"
