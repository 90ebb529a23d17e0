// `State`: the state of one container, whatever its kind: a list, a movable
// list, a map, a text, a tree, or a container of a kind this version does
// not know, in this order (the variant's index is its tag). The document
// state and the container store hold, change, read and encode states through
// it without knowing their kind; every operation switches on the tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"
#include "dorv/internal/state/list_state.h"
#include "dorv/internal/state/map_state.h"
#include "dorv/internal/state/movable_list_state.h"
#include "dorv/internal/state/richtext_state.h"
#include "dorv/internal/state/state_context.h"
#include "dorv/internal/state/tree_state.h"

namespace dorv::internal::state {

// A container of a kind this version does not know: no content, never
// empty, no snapshot bytes; a difference leaves it as it is.
struct UnknownState {
  ContainerIdx idx;
};

// Where a child container hangs in its parent: a map key, a position in a
// list or movable list, or the tree node whose data map it is.
using Index = std::variant<common::InternalString, std::size_t, common::TreeID>;

class State {
 public:
  using Variant = std::variant<std::unique_ptr<ListState>, std::unique_ptr<MovableListState>,
                               std::unique_ptr<MapState>, std::unique_ptr<RichtextState>,
                               std::unique_ptr<TreeState>, UnknownState>;

  State(ListState s) : v_(std::make_unique<ListState>(std::move(s))) {}  // NOLINT: each kind
  State(MovableListState s)                                              // NOLINT
      : v_(std::make_unique<MovableListState>(std::move(s))) {}
  State(MapState s) : v_(std::make_unique<MapState>(std::move(s))) {}            // NOLINT
  State(RichtextState s) : v_(std::make_unique<RichtextState>(std::move(s))) {}  // NOLINT
  State(TreeState s) : v_(std::make_unique<TreeState>(std::move(s))) {}          // NOLINT
  State(UnknownState s) : v_(s) {}                                               // NOLINT

  std::size_t tag() const { return v_.index(); }
  ContainerIdx container_idx() const;

  // The kind's state, or null for another kind.
  ListState* as_list() { return get<ListState>(); }
  MovableListState* as_movable_list() { return get<MovableListState>(); }
  MapState* as_map() { return get<MapState>(); }
  RichtextState* as_richtext() { return get<RichtextState>(); }
  TreeState* as_tree() { return get<TreeState>(); }
  const ListState* as_list() const { return get<ListState>(); }
  const MovableListState* as_movable_list() const { return get<MovableListState>(); }
  const MapState* as_map() const { return get<MapState>(); }
  const RichtextState* as_richtext() const { return get<RichtextState>(); }
  const TreeState* as_tree() const { return get<TreeState>(); }
  bool is_unknown() const { return std::holds_alternative<UnknownState>(v_); }

  // The difference's kind must be the state's (an unknown state ignores
  // every difference).
  std::expected<void, common::DorvError> apply_diff(const InternalDiff& diff,
                                                    const StateDiffContext& ctx);
  // Whether the difference fits the state: a list, a movable list or a
  // text refuses one that reaches past its content; the other kinds take
  // every difference.
  std::expected<void, common::DorvError> validate_diff(const InternalDiff& diff,
                                                       DiffMode mode) const;
  // A local op of the state's kind; an unknown state takes none.
  std::expected<LocalOpOutcome, common::DorvError> apply_local_op(const RawOp& raw, const Op& op);
  common::DorvValue get_value() const;
  std::optional<Index> get_child_index(const common::ContainerID& id) const;
  bool contains_child(const common::ContainerID& id) const {
    return get_child_index(id).has_value();
  }
  bool is_state_empty() const;
  // The kind's snapshot bytes, value part first; none for an unknown kind.
  void encode_snapshot_fast(std::vector<std::uint8_t>& out) const;

 private:
  template <typename T>
  T* get() const {
    const auto* p = std::get_if<std::unique_ptr<T>>(&v_);
    return p ? p->get() : nullptr;
  }

  Variant v_;
};

// A new empty state of the kind `idx` encodes: the text holds the document's
// style table, the tree the peer given. An index of unknown kind gives an
// unknown state of that index.
State create_state_(ContainerIdx idx, const RichtextState::StyleConfigHandle& config,
                    common::PeerID peer);

}  // namespace dorv::internal::state
