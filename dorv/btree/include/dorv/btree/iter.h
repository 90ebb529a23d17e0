// Reading a tree in order, without changing it. Every iterator borrows the
// tree: it is valid only while the tree is unchanged, and once it answers
// nothing it keeps answering nothing.
//
// - `ElemIter` (`BTree::iter`): every element, first to last, reading each
//   leaf-level node's children directly and moving to the next node with
//   `next_sibling` only at node boundaries.
// - `FilterIter` (`BTree::iter_with_filter`): a breadth-first walk that enters
//   a child only when a filter on its cache lets it, carrying a value of the
//   caller's down to the leaves.
// - `Iter`: the leaves from one path to another (inclusive), each with a copy
//   of its path.
// - `RangeIter` (`BTree::iter_range`): the pieces of the elements between two
//   cursors, the first from the start offset, the last up to the end offset.
// The in-order, leaf and range walks also skip items and find the n-th.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "dorv/base/panic.h"
#include "dorv/btree/path.h"
#include "dorv/btree/records.h"
#include "dorv/thunderdome/ref.h"

namespace dorv::btree {

// The derived requests of a walk with `next()`: skipping n items steps n
// times and answers how many steps could not be taken; the n-th item is a
// skip of n and one step.
template <typename Walk>
class Stepping {
 public:
  std::size_t advance_by(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!self().next())
        return n - i;
    }
    return 0;
  }

  // The item `n` steps on (0: the next one).
  auto nth(std::size_t n) {
    using Item = decltype(self().next());
    return advance_by(n) == 0 ? self().next() : Item{};
  }

 private:
  Walk& self() { return static_cast<Walk&>(*this); }
};

template <typename Tree>
class ElemIter : public Stepping<ElemIter<Tree>> {
 public:
  using Elem = typename Tree::Elem;

  explicit ElemIter(const Tree& tree) : tree_(&tree) {
    auto n = tree.get_internal(tree.root());
    if (n->children.empty())
      return;
    path_.push_back({tree.root(), 0});
    while (n->children.front().index.is_internal()) {
      const ArenaIndex first = n->children.front().index;
      path_.push_back({first, 0});
      n = tree.get_internal(first);
      if (!n || n->children.empty())
        base::panic("required value is missing: a child of an internal node on the way down");
    }
    end_ = n->children.size();
  }

  // The next element, or an empty Ref at the end. Refs are good until the
  // tree next inserts or removes a node or leaf.
  thunderdome::Ref<const Elem> next() {
    if (path_.empty())
      return {};
    while (next_ == end_) {
      if (!tree_->next_sibling(path_)) {
        path_ = Path{};
        return {};
      }
      next_ = 0;
      end_ = node().children.size();
    }
    const ArenaIndex child = node().children[next_++].index;
    const auto leaf = tree_->get_leaf(ArenaIndex::leaf(child.unwrap_leaf()));
    if (!leaf)
      base::panic("required value is missing: a leaf of the in-order walk");
    return leaf.member(&Tree::LeafT::elem);
  }

 private:
  const typename Tree::NodeT& node() const { return *tree_->get_internal(path_.back().arena); }

  const Tree* tree_;
  Path path_;  // to the current leaf-level node; empty when done
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

// `Filter` answers, for a child's cache, whether to enter the child and how
// far the running value moves past it: `std::pair<bool, Carried>`.
template <typename Tree, typename Carried, typename Filter>
class FilterIter {
 public:
  using Elem = typename Tree::Elem;
  struct Item {
    Carried carried;
    thunderdome::Ref<const Elem> elem;
  };

  FilterIter(const Tree& tree, Filter filter) : tree_(&tree), filter_(std::move(filter)) {
    queue_.push_back({tree.root(), Carried{}});
  }

  std::optional<Item> next() {
    while (!queue_.empty()) {
      auto [at, carried] = std::move(queue_.front());
      queue_.pop_front();
      if (at.is_leaf()) {
        const auto leaf = tree_->get_leaf(at);
        if (!leaf)
          base::panic("required value is missing: a leaf of the filtered walk");
        return Item{std::move(carried), leaf.member(&Tree::LeafT::elem)};
      }
      const auto n = tree_->get_internal(at);
      if (!n)
        base::panic("required value is missing: a node of the filtered walk");
      Carried running = std::move(carried);
      for (const auto& child : n->children) {
        auto [enter, moves_by] = filter_(child.cache);
        if (enter)
          queue_.push_back({child.index, running});
        running = running + moves_by;
      }
    }
    return std::nullopt;
  }

 private:
  const Tree* tree_;
  Filter filter_;
  std::deque<std::pair<ArenaIndex, Carried>> queue_;
};

template <typename Tree>
class Iter : public Stepping<Iter<Tree>> {
 public:
  struct Item {
    Path path;  // as it stood when the item was handed out
    thunderdome::Ref<const typename Tree::LeafT> leaf;
  };

  // From the leaf at the end of `path` through the leaf at the end of
  // `end_path` (an empty `end_path`: to the tree's last leaf).
  Iter(const Tree& tree, Path path, Path end_path)
      : tree_(&tree), end_path_(std::move(end_path)), path_(std::move(path)) {}

  std::optional<Item> next() {
    if (done_)
      return std::nullopt;
    if (path_.empty())
      base::panic("required value is missing: the path of the next leaf");
    if (!end_path_.empty() && path_.back() == end_path_.back())
      done_ = true;
    Item item{path_, {}};
    if (!tree_->next_sibling(path_))
      done_ = true;
    item.leaf = tree_->get_leaf(ArenaIndex::leaf(item.path.back().arena.unwrap_leaf()));
    if (!item.leaf)
      base::panic("required value is missing: a leaf of the walk");
    return item;
  }

 private:
  const Tree* tree_;
  Path end_path_;
  Path path_;
  bool done_ = false;
};

template <typename Tree>
class RangeIter : public Stepping<RangeIter<Tree>> {
 public:
  struct Piece {
    Path path;
    thunderdome::Ref<const typename Tree::LeafT> leaf;
    std::size_t from;  // offsets inside the leaf's element
    std::size_t to;
  };

  RangeIter(Iter<Tree> leaves, Cursor start, Cursor end, bool end_inclusive)
      : leaves_(std::move(leaves)), start_(start), end_(end), end_inclusive_(end_inclusive) {}

  Cursor start() const { return start_; }
  Cursor end() const { return end_; }
  bool end_inclusive() const { return end_inclusive_; }

  std::optional<Piece> next() {
    std::optional<typename Iter<Tree>::Item> item = leaves_.next();
    if (!item)
      return std::nullopt;
    const LeafIndex leaf = LeafIndex::from(item->path.back().arena);
    const std::size_t from = leaf == start_.leaf ? start_.offset : 0;
    std::size_t to = elem::rle_len(item->leaf->elem);
    if (leaf == end_.leaf) {
      if (end_.offset == 0 && !end_inclusive_)
        return std::nullopt;
      to = end_.offset;
    }
    return Piece{std::move(item->path), item->leaf, from, to};
  }

 private:
  Iter<Tree> leaves_;
  Cursor start_;
  Cursor end_;
  bool end_inclusive_;
};

}  // namespace dorv::btree
