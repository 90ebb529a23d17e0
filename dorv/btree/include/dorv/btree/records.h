// The B-tree's identifiers and records: `ArenaIndex` (a leaf or an internal
// node), `LeafIndex`, `Cursor`, `Idx` (one step of a path), `Child`, `Node`,
// `LeafNode`, and the results of the insertion operations. Their diagnostic
// forms appear only inside fatal messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dorv/btree/detail/child_vec.h"
#include "dorv/btree/detail/debug.h"
#include "dorv/btree/detail/fixed_vec.h"
#include "dorv/thunderdome/arena.h"

namespace dorv::btree {

using thunderdome::Index;

// A node stores at most this many children; reaching it splits the node.
inline constexpr std::size_t kMaxChildren = 12;
// A node below the root with fewer children lacks children.
inline constexpr std::size_t kMinChildren = 6;
// An element is split only in a parent with fewer children than this.
inline constexpr std::size_t kPreSplitBound = 11;
// Children per node when a tree is built in one pass.
inline constexpr std::size_t kBulkGroup = 10;
// The parent slot of a node that is in no parent yet, and of a new root.
inline constexpr std::uint8_t kFreshParentSlot = 255;

// A child or a node: a leaf of the leaf arena or an internal node of the
// node arena. Eight bytes: the kind is the top bit of the slot, so a tree's
// arenas use slots below 2^31 (far more nodes than memory can hold).
class ArenaIndex {
 public:
  static ArenaIndex leaf(Index index) { return ArenaIndex(index, kLeafBit); }
  static ArenaIndex internal(Index index) { return ArenaIndex(index, 0); }

  bool is_leaf() const { return (slot_ & kLeafBit) != 0; }
  bool is_internal() const { return !is_leaf(); }
  // The index of either kind.
  Index index() const { return Index{slot_ & ~kLeafBit, generation_}; }

  Index unwrap_leaf() const {
    if (!is_leaf())
      base::panic("unwrap_leaf on internal node");
    return index();
  }
  Index unwrap_internal() const {
    if (is_leaf())
      base::panic("unwrap_internal on leaf node");
    return index();
  }

  friend bool operator==(const ArenaIndex&, const ArenaIndex&) = default;

 private:
  static constexpr std::uint32_t kLeafBit = 0x8000'0000u;
  ArenaIndex(Index index, std::uint32_t kind)
      : slot_(index.slot | kind), generation_(index.generation) {
    if (index.slot & kLeafBit)
      base::panic("a tree's arena slot reached 2^31");
  }
  std::uint32_t slot_;
  thunderdome::Generation generation_;
};

struct ArenaIndexHash {
  std::size_t operator()(const ArenaIndex& a) const {
    const std::uint64_t key = (std::uint64_t{a.index().slot} << 33) ^
                              (std::uint64_t{a.index().generation.to_u32()} << 1) ^
                              (a.is_leaf() ? 1u : 0u);
    return std::hash<std::uint64_t>{}(key * 0x9E3779B97F4A7C15ull);
  }
};

struct LeafIndex {
  Index index = Index{0, thunderdome::Generation::first()};

  static LeafIndex from(ArenaIndex a) { return {a.unwrap_leaf()}; }
  ArenaIndex arena() const { return ArenaIndex::leaf(index); }
  friend bool operator==(const LeafIndex&, const LeafIndex&) = default;
};

// A position: `offset` units into the element of `leaf`, from 0 (before its
// first unit) to its length (after its last).
struct Cursor {
  LeafIndex leaf;
  std::size_t offset = 0;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// One step of a path from the root: a node or leaf and its position among
// its parent's children (0 for the root).
struct Idx {
  ArenaIndex arena = ArenaIndex::internal(Index{0, thunderdome::Generation::first()});
  std::uint8_t arr = 0;
  friend bool operator==(const Idx&, const Idx&) = default;
};

template <typename Cache>
struct Child {
  ArenaIndex index = ArenaIndex::internal(Index{0, thunderdome::Generation::first()});
  Cache cache{};
};

template <typename Cache>
struct Node {
  detail::ChildVec<Cache> children;
  std::optional<ArenaIndex> parent;  // absent exactly for the root
  std::uint8_t parent_slot = kFreshParentSlot;
};

template <typename Elem>
struct LeafNode {
  Elem elem;
  Index parent;  // of the node arena
};

// Where `split_leaf_if_needed` left a cursor's position: the node and slot
// for a new element there, and the content that now starts at it.
struct LeafSplit {
  Index parent;
  std::optional<Cursor> new_pos;  // absent at the end of the tree's last leaf
  std::optional<LeafIndex> prev_in_parent;
  std::size_t insert_slot = 0;
  std::optional<LeafIndex> new_leaf;  // the right part of a split element
};

// The result of `insert_by_path`: where the inserted content starts, and the
// leaf of an existing element's right part when that element was split.
struct InsertOutcome {
  Cursor cursor;
  std::optional<LeafIndex> split_right;
};

// The result of a finder's descent.
struct QueryOutcome {
  Cursor cursor;
  bool found = false;
};

// The at most two leaves an update made for the pieces it cut off, in
// sequence order.
using NewLeaves = detail::FixedVec<LeafIndex, 2>;

// The result of `update_leaf`: whether the leaf is still in the tree, and
// the leaves that took the pieces the update left.
struct LeafUpdateOutcome {
  bool alive = true;
  NewLeaves new_leaves;
};

// One entry of a batch of leaf updates: `arg` applies to the units
// [start, end) of the element of `leaf`.
template <typename Arg>
struct LeafRangeUpdate {
  LeafIndex leaf;
  std::size_t start = 0;
  std::size_t end = 0;
  Arg arg;
};

inline std::string to_debug_string(const ArenaIndex& a) {
  return std::string(a.is_leaf() ? "Leaf(" : "Internal(") +
         thunderdome::to_debug_string(a.index()) + ")";
}
inline std::string to_debug_string(const LeafIndex& l) {
  return "LeafIndex(" + thunderdome::to_debug_string(l.index) + ")";
}
inline std::string to_debug_string(const Idx& i) {
  return "Idx { arena: " + to_debug_string(i.arena) + ", arr: " + std::to_string(i.arr) + " }";
}
template <typename Cache>
std::string to_debug_string(const Child<Cache>& c) {
  return "Child { index: " + to_debug_string(c.index) + ", cache: " + detail::debug_form(c.cache) +
         " }";
}

}  // namespace dorv::btree
