// `ListState`: the current content of a list container, each value with the
// full id of the insert that made it. Up to 4 elements it is a vector; an
// insert into a vector of 4 moves it into a B-tree of one element per leaf
// (`ListImpl`, counting elements), and a deletion that leaves the tree with
// fewer than 5 moves it back. A map from each child container (an element
// whose value is a container) to where it stands finds children without a
// scan: positions in the vector form (rebuilt after every edit), leaves in
// the tree form (which do not move).
//
// Snapshot bytes, in order:
// - value: the element count (LEB128), then each value in its serialized
//   form, in list order;
// - peer table: the count (LEB128), then each peer as 8 bytes little-endian,
//   in order of first appearance in list order;
// - ids: a columnar record, LEB128 1 (one field), then the rows of the
//   elements in list order as LEB128 3 (columns) and three delta-RLE columns:
//   peer index (unsigned), counter (signed 32-bit), Lamport time minus
//   counter (signed 32-bit).
// The value part alone gives the list's value without building the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/btree/btree.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"
#include "dorv/internal/state/state_context.h"

namespace dorv::internal::state {

// The B-tree parameter of long lists: one element per leaf, caches count
// elements.
struct ListImpl {
  struct Elem {
    common::DorvValue v;
    common::IdFull id;
    std::size_t rle_len() const { return 1; }
  };
  using Cache = std::uint64_t;
  using CacheDiff = std::int64_t;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem&) { return 1; }
  static void calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children) {
    c = 0;
    for (const auto& child : children)
      c += child.cache;
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    return static_cast<CacheDiff>(now - before);
  }
  static void add_diff(Cache& c, const CacheDiff& d) { c += static_cast<Cache>(d); }
  static void combine_diffs(CacheDiff& d, const CacheDiff& o) {
    d = static_cast<CacheDiff>(static_cast<Cache>(d) + static_cast<Cache>(o));
  }
  static CacheDiff diff_of_cache(const Cache& c) { return static_cast<CacheDiff>(c); }
};

// ListImpl::Elem { v: .., id: .. }, for the tree's fatal messages.
std::string to_debug_string(const ListImpl::Elem& e);

using ContainerIdMap =
    std::unordered_map<common::ContainerID, std::size_t, common::ContainerIDHash>;

class ListState {
 public:
  using Elem = ListImpl::Elem;
  static constexpr std::size_t kMaxVectorLen = 4;

  explicit ListState(ContainerIdx idx) : idx_(idx) {}

  ContainerIdx container_idx() const { return idx_; }
  std::size_t len() const;

  // Positions count elements from 0 and must lie within the list (a broken
  // one stops the program).
  void insert(std::size_t pos, common::DorvValue value, common::IdFull id);
  // values[i] at pos + i with the id advanced by i in counter and Lamport time.
  void insert_batch(std::size_t pos, std::vector<common::DorvValue> values, common::IdFull id);
  common::DorvValue delete_at(std::size_t pos);
  // Removes [start, end); the ids of removed child containers go to
  // `removed`, in list order, when it is given.
  void delete_range(std::size_t start, std::size_t end,
                    std::vector<common::ContainerID>* removed = nullptr);
  std::vector<common::DorvValue> to_vec() const;
  // Calls f(const Elem&) for each element in list order.
  template <typename F>
  void for_each(F&& f) const;
  std::optional<std::size_t> get_child_container_index(const common::ContainerID& id) const;

  // The container state operations.
  void apply_diff(const InternalDiff& diff, const StateDiffContext& ctx);
  // Checks a difference against the current length, changing nothing.
  std::expected<void, common::DorvError> validate_diff(const InternalDiff& diff) const;
  LocalOpOutcome apply_local_op(const RawOp& raw, const Op& op);
  common::DorvValue get_value() const;
  std::optional<std::size_t> get_child_index(const common::ContainerID& id) const {
    return get_child_container_index(id);
  }
  bool contains_child(const common::ContainerID& id) const {
    return get_child_index(id).has_value();
  }
  bool is_state_empty() const { return len() == 0; }

  // Snapshot bytes.
  void encode_snapshot_fast(std::vector<std::uint8_t>& out) const;
  static std::expected<std::pair<common::DorvValue, bytes::ByteView>, common::DorvError>
  decode_value(bytes::ByteView bytes);
  // `value` is what decode_value read (a list), `rest` the bytes after it.
  static std::expected<ListState, common::DorvError> decode_snapshot_fast(
      ContainerIdx idx, const common::DorvValue& value, bytes::ByteView rest);

 private:
  friend struct ListStateTestAccess;

  struct VectorForm {
    std::vector<Elem> elems;
    ContainerIdMap child_pos;
  };
  struct TreeForm {
    btree::BTree<ListImpl> tree;
    std::unordered_map<common::ContainerID, btree::LeafIndex, common::ContainerIDHash> child_leaf;
  };

  // Replaces the content with `elems` in order, in the form their number
  // calls for, the tree built in one pass.
  void assign(std::vector<Elem> elems);
  // The tree form of `elems`, built in one pass.
  static TreeForm tree_of(std::vector<Elem> elems);
  void upgrade_to_tree();
  void downgrade_tree_if_tiny();
  static void rebuild_child_positions(VectorForm& v);

  ContainerIdx idx_;
  std::variant<VectorForm, TreeForm> entries_;
};

template <typename F>
void ListState::for_each(F&& f) const {
  if (const auto* v = std::get_if<VectorForm>(&entries_)) {
    for (const Elem& e : v->elems)
      f(e);
    return;
  }
  auto it = std::get<TreeForm>(entries_).tree.iter();
  while (auto e = it.next())
    f(*e);
}

}  // namespace dorv::internal::state
