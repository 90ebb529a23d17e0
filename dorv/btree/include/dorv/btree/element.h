// The element interfaces of the B-tree: what a leaf's element may offer the
// tree (`HasLength`, `Mergeable`, `Sliceable`, `TryInsert`) and the calls the
// tree makes through `elem::…`, which fall back to the defaults below when an
// element does not offer an operation. These are the tree's own interfaces,
// not the run-length ones of `dorv/rle` (`is_mergable`, `merge`).
//
// An element type offers, as members:
//   std::size_t rle_len() const                    its length in cursor units
//   bool can_merge(const E& next) const            may `next` join its end?
//   void merge_right(const E& next)                this becomes this + next
//   void merge_left(const E& prev)                 this becomes prev + this
//   E split(std::size_t pos)                       keeps [0, pos), returns the rest
//   E slice(std::size_t start, std::size_t end) const   a new element of [start, end)
//   UpdateSplit<E> update_with_split(start, end, f)      `f` applied to [start, end)
//   std::optional<E> try_insert(std::size_t pos, E&& e)  absorbs `e`, or hands it back
// Only `rle_len` is required. Without `can_merge` nothing merges and without
// `try_insert` nothing is absorbed; an element without `split` and `slice`
// is never cut (cutting it stops the program), and `update_with_split` is
// needed only by trees that update leaves.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <utility>

#include "dorv/base/panic.h"

namespace dorv::btree {

template <typename E>
concept HasLength = requires(const E& e) {
  { e.rle_len() } -> std::convertible_to<std::size_t>;
};

template <typename E>
concept Mergeable = requires(E& a, const E& b) {
  { std::as_const(a).can_merge(b) } -> std::convertible_to<bool>;
  a.merge_right(b);
  a.merge_left(b);
};

template <typename E>
concept Sliceable = requires(E& a, std::size_t pos) {
  { a.split(pos) } -> std::same_as<E>;
  { std::as_const(a).slice(pos, pos) } -> std::same_as<E>;
};

template <typename E>
concept TryInsert = requires(E& a, std::size_t pos, E&& b) {
  { a.try_insert(pos, std::move(b)) } -> std::same_as<std::optional<E>>;
};

// The at most two elements that follow an element after `update_with_split`
// cut it, in sequence order.
template <typename E>
struct UpdateSplit {
  std::optional<E> first;
  std::optional<E> second;
};

// What an update did to one leaf's element: whether its measures (what its
// cache is computed from) may have changed, and the at most two pieces that
// now follow it, in sequence order. Empty pieces are dropped.
template <typename E>
struct ElemChange {
  bool changed = false;
  std::optional<E> first;
  std::optional<E> second;
};

namespace elem {

template <HasLength E>
std::size_t rle_len(const E& e) {
  return static_cast<std::size_t>(e.rle_len());
}

template <HasLength E>
bool is_empty(const E& e) {
  return rle_len(e) == 0;
}

template <typename E>
bool can_merge(const E& a, const E& b) {
  if constexpr (Mergeable<E>)
    return a.can_merge(b);
  else
    return false;
}

// Called only after `can_merge(a, b)` answered true.
template <typename E>
void merge_right(E& a, const E& b) {
  if constexpr (Mergeable<E>)
    a.merge_right(b);
  else
    base::panic("merge_right on an element that never merges");
}

// Called only after `can_merge(b, a)` answered true.
template <typename E>
void merge_left(E& a, const E& b) {
  if constexpr (Mergeable<E>)
    a.merge_left(b);
  else
    base::panic("merge_left on an element that never merges");
}

// Elements that cannot be cut (those of length 1) never reach these.
template <typename E>
E split(E& e, std::size_t pos) {
  if constexpr (Sliceable<E>)
    return e.split(pos);
  else
    base::panic("internal error: entered unreachable code: split of an element that cannot be cut");
}

template <typename E>
E slice(const E& e, std::size_t start, std::size_t end) {
  if constexpr (Sliceable<E>)
    return e.slice(start, end);
  else
    base::panic("internal error: entered unreachable code: slice of an element that cannot be cut");
}

template <typename E, typename F>
UpdateSplit<E> update_with_split(E& e, std::size_t start, std::size_t end, F&& update) {
  return e.update_with_split(start, end, std::forward<F>(update));
}

// Empty when `e` took `incoming` in; otherwise `incoming`, handed back.
template <typename E>
std::optional<E> try_insert(E& e, std::size_t pos, E&& incoming) {
  if constexpr (TryInsert<E>)
    return e.try_insert(pos, std::move(incoming));
  else
    return std::optional<E>(std::move(incoming));
}

}  // namespace elem
}  // namespace dorv::btree
