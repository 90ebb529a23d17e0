// `MovableListState`: the current content of a movable list, whose elements
// can be moved and set in place besides inserted and deleted. It keeps apart
// - list items: the slots of the sequence, in order, one B-tree leaf each;
//   every insert and every move makes one. A slot holds one element or is
//   dead (its element moved away);
// - elements: the logical entries, each known by the Lamport id of the
//   insert that made it, with its value, the id of the operation that last
//   set the value, and the slot where it sits;
// - indexes from slot ids to leaves and from child containers to elements
//   (the latter a hint that readers check).
// Positions in operations and differences count every slot (op index);
// positions shown to users count only slots that hold an element (visible
// index). The tree caches both counts.
//
// Snapshot bytes, in order:
// - value: the visible values in order (LEB128 count, each serialized);
// - peer table: LEB128 count, each peer as 8 bytes little-endian, numbered in
//   order of first use (per visible slot: the slot's peer, the element's,
//   the value setter's);
// - a columnar record of four row vectors (LEB128 4, then per vector its
//   column count and columns):
//   1. items, 3 columns: the number of dead slots that follow up to the next
//      visible one (delta-RLE), whether the slot's id is the element id
//      (bool-RLE), whether the value's setter is the element id (bool-RLE).
//      A first sentinel row stands for no slot: its count is the number of
//      dead slots before the first visible one, both flags set; every other
//      row is one visible slot in order;
//   2. slot ids, one row per slot, visible and dead, in order: peer index,
//      counter, Lamport time minus counter (delta-RLE each);
//   3. element ids of the visible slots whose first flag is clear: peer
//      index, Lamport time (delta-RLE each);
//   4. value setter ids of the visible slots whose second flag is clear, the
//      same two columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dorv/btree/btree.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/diff_calc/diff_mode.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"
#include "dorv/internal/state/state_context.h"

namespace dorv::internal::state {

// One slot: the element sitting on it (none when dead) and the id of the
// insert or move that made it, by whose (peer, Lamport time) it is found.
struct ListItem {
  std::optional<common::CompactIdLp> pointed_by;
  common::IdFull id;

  common::IdLp idlp() const { return {id.peer, id.lamport}; }
  std::size_t rle_len() const { return 1; }
};

struct MovableListCache {
  std::int32_t include_dead_len = 0;
  std::int32_t user_len = 0;
  friend bool operator==(const MovableListCache&, const MovableListCache&) = default;
};

// Debug forms, for the tree's fatal messages.
std::string to_debug_string(const ListItem& item);
std::string to_debug_string(const MovableListCache& cache);

struct MovableListTreeTrait {
  using Elem = ListItem;
  using Cache = MovableListCache;
  using CacheDiff = MovableListCache;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem& e) { return {1, e.pointed_by ? 1 : 0}; }
  static void calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children) {
    c = {};
    for (const auto& child : children)
      add_diff(c, child.cache);
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    return {wrapping(now.include_dead_len, -before.include_dead_len),
            wrapping(now.user_len, -before.user_len)};
  }
  static void add_diff(Cache& c, const CacheDiff& d) {
    c.include_dead_len = wrapping(c.include_dead_len, d.include_dead_len);
    c.user_len = wrapping(c.user_len, d.user_len);
  }
  static void combine_diffs(CacheDiff& d, const CacheDiff& o) { add_diff(d, o); }
  static CacheDiff diff_of_cache(const Cache& c) { return c; }

 private:
  static std::int32_t wrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  }
};

// The "none" identifier of an element not yet placed or not yet valued.
inline constexpr common::IdLp kNoneIdLp{0xFFFF'FFFF'FFFF'FFFFull, 0};

struct Element {
  common::DorvValue value;
  common::IdLp value_id = kNoneIdLp;
  common::IdLp pos = kNoneIdLp;
};

enum class IndexKind : std::uint8_t { visible, op };

struct PosUpdate {
  std::optional<btree::LeafIndex> new_leaf;
  std::optional<btree::LeafIndex> old_leaf;
  bool new_item_was_empty = false;
};

class InnerState {
 public:
  using Tree = btree::BTree<MovableListTreeTrait>;
  using OnDrained = std::function<void(common::CompactIdLp, Element&&)>;

  const Tree& list() const { return list_; }
  std::size_t op_len() const {
    return static_cast<std::size_t>(list_.root_cache().include_dead_len);
  }
  std::size_t visible_len() const { return static_cast<std::size_t>(list_.root_cache().user_len); }
  const Element* element(common::CompactIdLp id) const;
  std::size_t element_count() const { return elements_.size(); }
  bool has_list_item(common::IdLp id) const { return id_to_list_leaf_.contains(id); }
  // The slot with this id, through the slot index.
  std::optional<ListItem> get_list_item(common::IdLp id) const;

  // Appends a slot with, optionally, its element (used to rebuild a state).
  void push_inner(common::IdFull list_item_id,
                  std::optional<std::pair<common::CompactIdLp, Element>> element);
  // A new slot without an element at op index `pos`.
  void insert_list_item(std::size_t pos, common::IdFull id);
  std::optional<common::DorvValue> update_value(common::CompactIdLp elem_id,
                                                common::DorvValue value, common::IdLp value_id);
  PosUpdate update_pos(common::CompactIdLp elem_id, common::IdLp new_pos, bool remove_old);
  // Removes the slots of op indexes [start, end); each element on them goes
  // to `on_drained`, then out of the element table.
  void list_drain(std::size_t start, std::size_t end, const OnDrained& on_drained);
  void remove_element(common::CompactIdLp id) { elements_.erase(id); }
  std::optional<std::size_t> get_list_item_index(common::IdLp id, IndexKind kind) const;
  std::optional<std::size_t> get_child_index(const common::ContainerID& id, IndexKind kind) const;
  // Calls f(const ListItem&) for every slot in order.
  template <typename F>
  void for_each_item(F&& f) const;
  std::vector<common::DorvValue> visible_values() const;

 private:
  std::size_t index_before(btree::LeafIndex leaf, IndexKind kind) const;

  Tree list_;
  std::unordered_map<common::IdLp, btree::LeafIndex, common::IdHash> id_to_list_leaf_;
  std::unordered_map<common::CompactIdLp, Element, CompactIdLpHash> elements_;
  std::unordered_map<common::ContainerID, common::CompactIdLp, common::ContainerIDHash>
      child_container_to_elem_;
};

template <typename F>
void InnerState::for_each_item(F&& f) const {
  auto it = list_.iter();
  while (auto item = it.next())
    f(*item);
}

class MovableListState {
 public:
  explicit MovableListState(ContainerIdx idx) : idx_(idx) {}

  ContainerIdx container_idx() const { return idx_; }
  const InnerState& inner() const { return inner_; }
  std::optional<ListItem> get_list_item(common::IdLp id) const { return inner_.get_list_item(id); }

  // The container state operations. A difference must pass validate_diff
  // (with the mode it is applied in) before it is applied.
  std::expected<void, common::DorvError> validate_diff(const InternalDiff& diff,
                                                       DiffMode mode) const;
  void apply_diff(const InternalDiff& diff, const StateDiffContext& ctx);
  LocalOpOutcome apply_local_op(const RawOp& raw, const Op& op);
  common::DorvValue get_value() const;
  std::optional<std::size_t> get_child_index(const common::ContainerID& id) const {
    return inner_.get_child_index(id, IndexKind::visible);
  }
  bool contains_child(const common::ContainerID& id) const {
    return get_child_index(id).has_value();
  }
  bool is_state_empty() const { return inner_.visible_len() == 0; }

  // Snapshot bytes.
  void encode_snapshot_fast(std::vector<std::uint8_t>& out) const;
  static std::expected<std::pair<common::DorvValue, bytes::ByteView>, common::DorvError>
  decode_value(bytes::ByteView bytes);
  static std::expected<MovableListState, common::DorvError> decode_snapshot_fast(
      ContainerIdx idx, const common::DorvValue& value, bytes::ByteView rest);

 private:
  ContainerIdx idx_;
  InnerState inner_;
};

}  // namespace dorv::internal::state
