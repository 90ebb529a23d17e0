// `find_violation`: an independent check of a tree's invariants, for tests
// and debugging. It recomputes every cache from the leaves and checks every
// link; the first broken rule comes back as text, a sound tree as nothing.
// Checked: the root resolves and has no parent; a node's children are all
// leaves or all internal nodes and number at most 11 (at least 1 below the
// root); every internal child names its parent and its position there; every
// leaf names its parent and appears there once; all leaves lie at one depth;
// every child's cache and the root cache equal a recomputation; and the
// arenas hold nothing the tree cannot reach.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "dorv/btree/btree.h"

namespace dorv::btree {

template <BTreeTrait P>
requires std::equality_comparable<typename P::Cache> std::optional<std::string> find_violation(
    const BTree<P>& tree) {
  using Cache = typename P::Cache;
  std::optional<std::string> fault;
  std::size_t nodes_seen = 0;
  std::size_t leaves_seen = 0;
  std::optional<std::size_t> leaf_depth;
  auto fail = [&fault](std::string what) {
    if (!fault)
      fault = std::move(what);
  };
  auto name = [](ArenaIndex a) { return to_debug_string(a); };

  // The aggregate of node `at`, computed from the leaves up.
  auto visit = [&](auto& self, ArenaIndex at, std::size_t depth) -> Cache {
    auto n = tree.get_internal(at);
    ++nodes_seen;
    const auto& children = n->children;
    if (children.size() >= kMaxChildren)
      fail(name(at) + " holds " + std::to_string(children.size()) + " children");
    if (at != tree.root() && children.empty())
      fail(name(at) + " below the root has no children");
    detail::ChildVec<Cache> recomputed;
    for (std::size_t i = 0; i < children.size() && !fault; ++i) {
      const ArenaIndex c = children[i].index;
      if (c.is_leaf() != children.front().index.is_leaf())
        fail(name(at) + " mixes leaves and internal nodes");
      Cache cache{};
      if (c.is_leaf()) {
        auto l = tree.get_leaf(c);
        if (!l) {
          fail(name(c) + " in " + name(at) + " does not resolve");
          break;
        }
        ++leaves_seen;
        if (ArenaIndex::internal(l->parent) != at)
          fail(name(c) + " names another parent than " + name(at));
        for (std::size_t j = i + 1; j < children.size(); ++j) {
          if (children[j].index == c)
            fail(name(c) + " appears twice in " + name(at));
        }
        if (leaf_depth && *leaf_depth != depth + 1)
          fail("leaves at depths " + std::to_string(*leaf_depth) + " and " +
               std::to_string(depth + 1));
        leaf_depth = depth + 1;
        cache = P::get_elem_cache(l->elem);
      } else {
        auto cn = tree.get_internal(c);
        if (!cn) {
          fail(name(c) + " in " + name(at) + " does not resolve");
          break;
        }
        if (cn->parent != at)
          fail(name(c) + " names another parent than " + name(at));
        if (cn->parent_slot != i)
          fail(name(c) + " has parent slot " + std::to_string(cn->parent_slot) + " at position " +
               std::to_string(i));
        cache = self(self, c, depth + 1);
      }
      if (!(cache == children[i].cache))
        fail("the cache of " + name(c) + " in " + name(at) + " is " +
             detail::debug_form(children[i].cache) + ", recomputed " + detail::debug_form(cache));
      recomputed.push(Child<Cache>{c, std::move(cache)});
    }
    Cache total{};
    if (!fault)
      P::calc_cache_internal(total, recomputed.span());
    return total;
  };

  auto root = tree.get_internal(tree.root());
  if (!root)
    return "the root does not resolve";
  if (root->parent)
    return std::string("the root has a parent");
  const Cache total = visit(visit, tree.root(), 0);
  if (fault)
    return fault;
  if (!(total == tree.root_cache()))
    return "the root cache is " + detail::debug_form(tree.root_cache()) + ", recomputed " +
           detail::debug_form(total);
  if (nodes_seen != tree.nodes().size() || leaves_seen != tree.leaves().size())
    return "the arenas hold " + std::to_string(tree.nodes().size()) + " nodes and " +
           std::to_string(tree.leaves().size()) + " leaves, the tree reaches " +
           std::to_string(nodes_seen) + " and " + std::to_string(leaves_seen);
  return std::nullopt;
}

}  // namespace dorv::btree
