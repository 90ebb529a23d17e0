// `DocState`: the current state of one document: the state of every
// container (its `ContainerStore`), the version it shows, and what is known
// about which containers are alive or deleted. It changes in two ways:
// `apply_diff` applies what a diff calculation computed for an import or a
// checkout, parents before children, after every difference was checked
// against its container; `apply_local_op` applies one operation of the open
// local transaction. Snapshot import checks and resets, the walk over alive
// containers and the questions of logical children and deletion are the
// other half (doc_state_alive.cpp).
//
// The document records no events: nothing applied here is kept for
// subscribers (`pre_txn` and `convert_current_batch_diff_into_event` do
// nothing).
//
// Stored states are outside data: every operation that decodes one answers
// its decoding error and, in `apply_diff`'s checks, changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/configure/configure.h"
#include "dorv/internal/container/richtext/text_chunk.h"
#include "dorv/internal/diff_calc/diff_mode.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"
#include "dorv/internal/state/container_store.h"
#include "dorv/internal/state/state.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {
struct DorvDocInner;
}  // namespace dorv::internal

namespace dorv::internal::state {

using ContainerIdxSet = std::unordered_set<ContainerIdx, ContainerIdxHash>;

// The last walk over alive containers, good for the same version and roots.
struct AliveContainersCache {
  Frontiers version;
  std::vector<ContainerIdx> roots;
  std::shared_ptr<const ContainerIdxSet> alive;
};

class DocState {
 public:
  // The cache of alive containers is kept up to this estimated size.
  static constexpr std::size_t kMaxAliveCacheBytes = 4 * 1024 * 1024;

  DocState(SharedArena arena, Configure config, PeerCell peer);

  const Frontiers& frontiers() const { return frontiers_; }
  bool is_in_txn() const { return in_txn_; }
  // The facade opens a transaction; commit_txn closes it, end_txn ends one
  // that committed nothing.
  void start_txn() { in_txn_ = true; }
  void end_txn() { in_txn_ = false; }
  // The version after each local operation: its last id.
  void set_frontiers(Frontiers frontiers) { frontiers_ = std::move(frontiers); }
  const PeerCell& peer() const { return peer_; }
  // The document this state belongs to; set once while the document is built.
  void set_doc(std::weak_ptr<DorvDocInner> doc) { doc_ = std::move(doc); }
  const std::weak_ptr<DorvDocInner>& doc() const { return doc_; }
  ContainerStore& store() { return store_; }
  const ContainerStore& store() const { return store_; }
  const SharedArena& arena() const { return arena_; }

  // Applying differences and local operations.
  std::expected<void, common::DorvError> apply_diff(InternalDocDiff diff, DiffMode mode);
  std::expected<void, common::DorvError> apply_local_op(const RawOp& raw, const Op& op);
  void commit_txn(Frontiers new_version, std::optional<InternalDocDiff> diff);
  // A text's length in a unit; 0 for a container the store does not have.
  std::expected<std::size_t, common::DorvError> get_text_len(ContainerIdx idx, PosType kind);
  bool can_import_snapshot() const;
  void pre_txn(const common::InternalString& origin, TriggerKind trigger);
  // Whether changes are recorded for events: never, so there is no batch to
  // convert and no event to take.
  bool is_recording() const { return false; }
  void convert_current_batch_diff_into_event();

  // Snapshot import.
  std::expected<void, common::DorvError> check_before_decode_snapshot() const;
  void init_with_states_and_version(Frontiers frontiers);
  void reset_to_empty_for_failed_snapshot_import();

  // Alive containers.
  std::expected<std::shared_ptr<const ContainerIdxSet>, common::DorvError>
  ensure_all_alive_containers();
  std::expected<std::vector<ContainerIdx>, common::DorvError> existing_retention_roots();
  std::expected<ContainerIdxSet, common::DorvError> get_all_alive_container_indices_from_roots(
      const std::vector<ContainerIdx>& roots);
  // Checks the parent a container is reached from against the one its
  // record names (none: no record to compare) and the one the arena
  // records, recording it there when the arena has none.
  std::expected<void, common::DorvError> validate_alive_parent_with_encoded(
      ContainerIdx idx, std::optional<ContainerIdx> expected,
      const std::optional<std::optional<common::ContainerID>>& stored);

  // Logical children and the questions that rest on them.
  std::expected<std::optional<Index>, common::DorvError> get_logical_child_index(
      ContainerIdx parent, const common::ContainerID& child);
  std::expected<bool, common::DorvError> contains_logical_child(ContainerIdx parent,
                                                                const common::ContainerID& child);
  static std::vector<std::pair<common::InternalString, common::ContainerID>>
  mergeable_children_from_value(const common::ContainerID& parent, const common::DorvMap& map);
  std::expected<bool, common::DorvError> get_reachable(const common::ContainerID& id);
  std::expected<bool, common::DorvError> is_deleted(ContainerIdx idx);
  std::expected<bool, common::DorvError> does_container_exist(const common::ContainerID& id);

  // What the caches hold, for tests.
  const std::optional<AliveContainersCache>& alive_containers_cache() const {
    return alive_containers_cache_;
  }
  bool dead_cache_holds(ContainerIdx idx) const { return dead_containers_cache_.contains(idx); }

 private:
  struct Pending {
    ContainerIdx idx;
    std::optional<ContainerIdx> expected_parent;
  };

  // The containers a difference brings in.
  std::vector<common::ContainerID> children_of_diff(const InternalDiff& diff) const;
  std::expected<void, common::DorvError> validate_all(
      const std::vector<InternalContainerDiff>& diffs);
  std::expected<void, common::DorvError> apply_one(const InternalContainerDiff& entry,
                                                   const InternalDiff& diff);
  // Registers the child and pushes it with its parent; false when the
  // arena is full.
  bool register_alive_child(ContainerIdx parent, const common::ContainerID& child,
                            std::vector<Pending>& stack);
  std::expected<void, common::DorvError> push_children_of_value(ContainerIdx idx,
                                                                const common::DorvValue& value,
                                                                std::vector<Pending>& stack);
  common::ContainerID id_of(ContainerIdx idx) const;
  // The parent link, none for a root and for a container whose parent is
  // not known.
  std::optional<ContainerIdx> parent_of(ContainerIdx idx) const;

  Frontiers frontiers_;
  std::optional<AliveContainersCache> alive_containers_cache_;
  SharedArena arena_;
  Configure config_;
  PeerCell peer_;
  std::weak_ptr<DorvDocInner> doc_;
  ContainerStore store_;
  std::unordered_map<ContainerIdx, bool, ContainerIdxHash> dead_containers_cache_;
  bool in_txn_ = false;
};

}  // namespace dorv::internal::state
