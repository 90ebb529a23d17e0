// `Drain`: takes the elements of a range out of a tree, in order. Making it
// cuts the elements at both ends so that the range starts and ends on leaf
// boundaries; `next` takes one leaf out of the leaf arena and hands its
// element over; dropping it takes whatever is left, detaches and frees the
// emptied nodes and whole drained subtrees, recomputes the caches along the
// two boundary paths and rebalances along them.
//
// A drain holds its tree exclusively from its making to its drop. In between
// the tree is not consistent (nodes still list taken leaves, caches still
// count them): nothing but `next` and the drop may touch it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dorv/base/panic.h"
#include "dorv/btree/btree.h"

namespace dorv::btree {

template <BTreeTrait P>
class Drain {
 public:
  using Elem = typename P::Elem;

  // The range from `start` to `end` (a start after the end stops the
  // program); an absent outcome (an empty tree), or a start at the tree's
  // end, makes an empty drain.
  Drain(BTree<P>& tree, std::optional<QueryOutcome> start, std::optional<QueryOutcome> end);
  Drain(const Drain&) = delete;
  Drain& operator=(const Drain&) = delete;
  ~Drain();

  // The next element of the range, now the caller's; nothing at its end.
  std::optional<Elem> next();

 private:
  // What the drop needs: the paths of the range's first leaf and of the
  // leaf at its end (the tree's last leaf when the range runs to the end),
  // and the leaves whose paths get their caches recomputed.
  struct Ends {
    Path start_path;
    Path end_path;
    std::optional<ArenaIndex> before;  // the leaf just before the range
    std::optional<ArenaIndex> after;   // the leaf just after it
  };

  void drop();
  // Takes out of `parent` its children [from, to), each onto `removed`.
  void detach(ArenaIndex parent, std::size_t from, std::size_t to,
              std::vector<ArenaIndex>& removed);

  BTree<P>* tree_;
  Path path_;  // of the next leaf to take; empty for an empty drain
  std::optional<LeafIndex> end_leaf_;
  std::unique_ptr<Ends> ends_;
  bool done_ = true;
};

template <BTreeTrait P>
Drain<P>::Drain(BTree<P>& tree, std::optional<QueryOutcome> start, std::optional<QueryOutcome> end)
    : tree_(&tree) {
  if (!start || !end)
    return;
  const LeafSplit at_end = tree.split_leaf_if_needed(end->cursor);
  if (at_end.new_pos)
    end_leaf_ = at_end.new_pos->leaf;
  const LeafSplit at_start = tree.split_leaf_if_needed(start->cursor);
  if (!at_start.new_pos)
    return;  // the range starts at the end of the tree; the end's cut stays
  const LeafIndex first = at_start.new_pos->leaf;
  if (end_leaf_ && tree.range_is_reversed(first, *end_leaf_)) {
    end_leaf_.reset();
    return;
  }

  auto ends = std::make_unique<Ends>();
  ends->start_path = tree.get_path(first.arena());
  if (end_leaf_) {
    ends->end_path = tree.get_path(end_leaf_->arena());
  } else {
    const std::optional<Cursor> last = tree.end_cursor();
    if (!last)
      tree.missing("a last leaf of the drained tree");
    ends->end_path = tree.get_path(last->leaf.arena());
  }
  ends->before = tree.prev_same_level_in_node(first.arena());
  // The caches to recompute on the end's side are those above the end leaf
  // itself, even when its element is empty: it keeps the nodes the range
  // thinned on that side.
  if (end_leaf_)
    ends->after = end_leaf_->arena();
  path_ = ends->start_path;
  ends_ = std::move(ends);
  done_ = false;
}

template <BTreeTrait P>
auto Drain<P>::next() -> std::optional<Elem> {
  if (done_)
    return std::nullopt;
  if (path_.empty())
    tree_->missing("the path of the next leaf to drain");
  const ArenaIndex taken = path_.back().arena;
  if (end_leaf_ && taken == end_leaf_->arena())
    return std::nullopt;
  taken.unwrap_leaf();
  if (!tree_->next_sibling(path_))
    done_ = true;
  std::optional<typename BTree<P>::LeafT> l = tree_->leaves_.remove(taken.index());
  if (!l)
    tree_->missing_index("leaf", taken.index());
  return std::move(l->elem);
}

template <BTreeTrait P>
Drain<P>::~Drain() {
  while (next()) {
  }
  if (ends_)
    drop();
}

template <BTreeTrait P>
void Drain<P>::detach(ArenaIndex parent, std::size_t from, std::size_t to,
                      std::vector<ArenaIndex>& removed) {
  auto& children = tree_->node_mut(parent.unwrap_internal()).children;
  if (from > to || to > children.size())
    base::panic("drained children " + std::to_string(from) + ".." + std::to_string(to) +
                " outside " + std::to_string(children.size()) + " children");
  for (std::size_t i = from; i < to; ++i)
    removed.push_back(children[i].index);
  children.delete_range(from, to);
}

template <BTreeTrait P>
void Drain<P>::drop() {
  BTree<P>& t = *tree_;
  const std::unique_ptr<Ends> ends = std::move(ends_);
  const Path& a = ends->start_path;
  const Path& b = ends->end_path;
  if (a.size() < 2 || b.size() != a.size())
    base::panic("broken invariant: a drain's boundary paths have " + std::to_string(a.size()) +
                " and " + std::to_string(b.size()) + " steps");
  std::size_t level = a.size() - 2;
  t.filter_deleted_children(a[level].arena);
  t.filter_deleted_children(b[level].arena);
  std::vector<ArenaIndex> removed;
  auto has_children = [&t](const Idx& step) {
    return !t.node(step.arena.unwrap_internal()).children.empty();
  };

  // Up from the leaf level while the two boundary paths run apart: what lies
  // between them goes, and so does a boundary node the range emptied.
  while (a[level].arena != b[level].arena) {
    if (level == 0)
      base::panic("broken invariant: a drain's boundary paths start at two roots");
    const std::size_t s = a[level].arr + (has_children(a[level]) ? 1 : 0);
    const std::size_t e = b[level].arr + (has_children(b[level]) ? 0 : 1);
    const ArenaIndex up_a = a[level - 1].arena;
    const ArenaIndex up_b = b[level - 1].arena;
    if (up_a == up_b) {
      detach(up_a, s, e, removed);
      t.update_children_parent_slot_from(up_a, s);
    } else {
      detach(up_a, s, t.node(up_a.unwrap_internal()).children.size(), removed);
      detach(up_b, 0, e, removed);
      t.update_children_parent_slot_from(up_b, 0);
    }
    --level;
  }
  // Where they meet, nodes the range emptied go too, up to the root.
  while (level >= 1 && !has_children(a[level])) {
    const ArenaIndex up = a[level - 1].arena;
    const std::size_t at = a[level].arr;
    const ArenaIndex entry = t.node(up.unwrap_internal()).children[at].index;
    if (entry != a[level].arena)
      base::panic("broken invariant: a drained node's entry in its parent names " +
                  to_debug_string(entry) + ", not " + to_debug_string(a[level].arena));
    detach(up, at, at + 1, removed);
    t.update_children_parent_slot_from(up, at);
    --level;
  }
  for (const ArenaIndex r : removed)
    t.purge(r);

  if (ends->after)
    t.recursive_update_cache(*ends->after, false, std::nullopt);
  if (ends->before)
    t.recursive_update_cache(*ends->before, false, std::nullopt);
  if (!ends->before && !ends->after)
    t.root_cache_ = t.calc_cache(t.node(t.root_.unwrap_internal()));
  if (ends->before) {
    handle_lack_on_path_to_leaf(t, *ends->before);
    if (const std::optional<ArenaIndex> follower = t.next_same_level_in_node(*ends->before))
      handle_lack_on_path_to_leaf(t, *follower);
  }
  t.try_reduce_levels();
}

}  // namespace dorv::btree
