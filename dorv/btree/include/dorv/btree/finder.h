// Finders: how a query descends. A finder is made from its target before
// the descent; at each internal node it is shown the node's children with
// their caches and picks the child to enter, and at the leaf it is shown the
// element and gives the offset inside it. Each answer says whether the
// target lies inside; a finder never changes the tree and keeps whatever it
// collects on the way (a remaining length, a slot ...).
//
//   Choice choose_child(std::span<const Child<Cache>> children);
//   Choice confirm_leaf(const Elem& elem);
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "dorv/btree/element.h"
#include "dorv/btree/records.h"

namespace dorv::btree {

// A finder's answer: the child's position (at a node) or the offset (at the
// leaf), and whether the target lies inside it.
struct Choice {
  std::size_t at = 0;
  bool inside = false;
};

template <typename F, typename Cache, typename Elem>
concept Finder = requires(F& f, std::span<const Child<Cache>> children, const Elem& e) {
  { f.choose_child(children) } -> std::same_as<Choice>;
  { f.confirm_leaf(e) } -> std::same_as<Choice>;
};

// A signed aggregate widened to 64 bits before it meets an unsigned
// remaining length.
template <std::integral T>
constexpr std::uint64_t widen(T v) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

// The measure of a tree whose cache is its length: a subtree's length is its
// cache, an element's its `rle_len`.
struct CacheIsLength {
  template <std::integral Cache>
  static std::uint64_t of_cache(const Cache& c) {
    return widen(c);
  }
  template <typename Elem>
  static std::uint64_t of_elem(const Elem& e) {
    return elem::rle_len(e);
  }
};

// Finds a position by length. `Measure` gives the length of a subtree from
// its cache (`of_cache`) and of an element (`of_elem`). A position on the
// boundary of two children goes to the right-hand one; a position at or past
// the end goes to the last child, not found, with `left` relative to its
// start. Also records the chosen leaf's slot in its parent and that parent
// (absent when it is the root).
template <typename Measure>
struct LengthFinder {
  std::uint64_t left = 0;
  std::uint8_t slot = 0;
  std::optional<ArenaIndex> parent;

  explicit LengthFinder(std::uint64_t target) : left(target) {}

  template <typename Cache>
  Choice choose_child(std::span<const Child<Cache>> children) {
    std::uint64_t before_last = left;
    for (std::size_t i = 0; i < children.size(); ++i) {
      const std::uint64_t m = Measure::of_cache(children[i].cache);
      if (left < m)
        return enter(children, i, true);
      before_last = left;
      left -= m;
    }
    left = before_last;
    return enter(children, children.size() - 1, false);
  }

  template <typename Elem>
  Choice confirm_leaf(const Elem& e) {
    return {static_cast<std::size_t>(left), left < Measure::of_elem(e)};
  }

 private:
  template <typename Cache>
  Choice enter(std::span<const Child<Cache>> children, std::size_t i, bool inside) {
    if (children[i].index.is_leaf())
      slot = static_cast<std::uint8_t>(i);
    else
      parent = children[i].index;
    return {i, inside};
  }
};

}  // namespace dorv::btree
