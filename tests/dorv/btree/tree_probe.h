// Read-only probes of a tree for tests: its elements in order, its shape
// level by level, a cursor at a unit position found by descending the
// caches, and the unit position of a cursor.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "dorv/btree/btree.h"

namespace dorv::btree::test {

// The elements from the first leaf on, walked with `next_elem`.
template <typename P>
std::vector<typename P::Elem> elements(const BTree<P>& tree) {
  std::vector<typename P::Elem> out;
  std::optional<LeafIndex> at = tree.first_leaf();
  while (at) {
    out.push_back(*tree.get_elem(*at));
    const std::optional<Cursor> next = tree.next_elem(*at);
    at = next ? std::optional<LeafIndex>(next->leaf) : std::nullopt;
  }
  return out;
}

// The child counts of the nodes of each level, root first; the last level
// lists the leaf-level nodes.
template <typename P>
std::vector<std::vector<std::size_t>> shape(const BTree<P>& tree) {
  std::vector<std::vector<std::size_t>> out;
  std::vector<ArenaIndex> level{tree.root()};
  while (!level.empty()) {
    std::vector<std::size_t> counts;
    std::vector<ArenaIndex> below;
    for (ArenaIndex a : level) {
      auto n = tree.get_internal(a);
      counts.push_back(n->children.size());
      for (const auto& c : n->children) {
        if (c.index.is_internal())
          below.push_back(c.index);
      }
    }
    out.push_back(std::move(counts));
    level = std::move(below);
  }
  return out;
}

// The leaves in order, taken level by level from the root (independent of
// the navigation operations).
template <typename P>
std::vector<LeafIndex> leaves_in_order(const BTree<P>& tree) {
  std::vector<ArenaIndex> level{tree.root()};
  std::vector<LeafIndex> out;
  while (!level.empty()) {
    std::vector<ArenaIndex> below;
    for (ArenaIndex a : level) {
      for (const auto& c : tree.get_internal(a)->children) {
        if (c.index.is_leaf())
          out.push_back(LeafIndex::from(c.index));
        else
          below.push_back(c.index);
      }
    }
    level = std::move(below);
  }
  return out;
}

// A cursor at unit `pos`, descending by `len_of(cache)`. A position on the
// boundary of two elements goes to the left one when `prefer_left`, else to
// the right one; past the end it clamps to the last element.
template <typename P, typename LenOf>
std::optional<Cursor> cursor_at(const BTree<P>& tree, std::size_t pos, bool prefer_left,
                                LenOf len_of) {
  auto n = tree.get_internal(tree.root());
  if (n->children.empty())
    return std::nullopt;
  while (true) {
    std::size_t pick = n->children.size() - 1;
    for (std::size_t i = 0; i < n->children.size(); ++i) {
      const std::size_t len = len_of(n->children[i].cache);
      if (prefer_left ? pos <= len : pos < len) {
        pick = i;
        break;
      }
      if (i + 1 < n->children.size())
        pos -= len;
    }
    const ArenaIndex child = n->children[pick].index;
    if (child.is_leaf())
      return Cursor{LeafIndex::from(child), pos};
    n = tree.get_internal(child);
  }
}

// The unit position of `cursor`: the lengths of everything before its leaf,
// plus its offset.
template <typename P, typename LenOf>
std::size_t position_of(const BTree<P>& tree, Cursor cursor, LenOf len_of) {
  const Path path = tree.get_path(cursor.leaf.arena());
  std::size_t pos = cursor.offset;
  for (std::size_t level = 0; level + 1 < path.size(); ++level) {
    auto n = tree.get_internal(path[level].arena);
    for (std::size_t i = 0; i < path[level + 1].arr; ++i)
      pos += len_of(n->children[i].cache);
  }
  return pos;
}

}  // namespace dorv::btree::test
