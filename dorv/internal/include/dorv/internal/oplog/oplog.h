// `OpLog`: the history of one document. It takes local commits and imported
// changes, hands out the next operation id of a peer, answers lamport
// questions, and walks the changes between two versions in causal order for
// the diff calculation.
//
// Imported changes may come in any order: one whose dependencies are not all
// held waits among the pending changes under the first missing id and is
// applied when that id arrives. An import is bracketed by a rollback record;
// a failed import is undone completely (blocks, graph, pending changes,
// history caches, arena).
//
// The document keeps its OpLog behind the history lock; every call runs with
// it held, on one thread. `visible_op_count` alone is read without it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/arena/arena_checkpoint.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/configure/configure.h"
#include "dorv/internal/dag/causal_iter.h"
#include "dorv/internal/diff_calc/diff_mode.h"
#include "dorv/internal/history_cache/container_history_cache.h"
#include "dorv/internal/oplog/app_dag.h"
#include "dorv/internal/oplog/change_store.h"
#include "dorv/internal/oplog/pending_changes.h"
#include "dorv/internal/sync/lock.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

// What an import may undo while it runs.
struct ImportRollback {
  VersionVector vv_at_start;
  ChangeStoreRollback change_store_record;
  PendingChangesRollback pending;
  ArenaCheckpoint arena_checkpoint;
};

// What a batch would do, asked before anything is applied.
struct ImportPreflight {
  // A change adds operations and has every dependency.
  bool applicable = false;
  // A change that adds operations depends on history a shallow start cut off.
  bool before_shallow_root = false;
  // The state of list or tree containers must be restorable.
  bool needs_rollback_record = false;
  friend bool operator==(const ImportPreflight&, const ImportPreflight&) = default;
};

// One change to replay: its counters start .. end (the end bounds its graph
// node, the change may end earlier) and the version just before it, in a
// cell the next step rewrites. The consumer may raise the change's own peer
// in the cell as it goes through the change's operations, nothing else: the
// next change of the same graph node only sets that peer again.
struct ReplayItem {
  BlockChangeRef change;
  common::Counter start = 0;
  common::Counter end = 0;
  std::shared_ptr<VersionVector> vv;
};

class OpLog;

class ReplayIter {
 public:
  std::optional<ReplayItem> next();

 private:
  friend class OpLog;
  ReplayIter(const OpLog& oplog, DagCausalIter iter, VersionVector base, VersionVector merged);

  const OpLog& oplog_;
  ChangeCursor changes_;
  DagCausalIter iter_;
  std::optional<CausalPiece> current_;
  // Whether the cell holds the current piece's node version already, and
  // that version's counter of the node's own peer.
  bool cell_holds_node_ = false;
  common::Counter node_own_counter_ = 0;
  common::Counter next_start_ = 0;
  std::shared_ptr<VersionVector> cell_;
  VersionVector base_;
  VersionVector merged_;
};

struct ReplayStart {
  VersionVector base;
  DiffMode mode = DiffMode::checkout;
  ReplayIter iter;
};

// Per peer, the counters an import applied.
using AppliedRanges = std::map<common::PeerID, common::CounterSpan>;

class OpLog {
 public:
  // An empty history over the document's arena and settings.
  OpLog(SharedArena arena, Configure configure);
  OpLog(const OpLog&) = delete;
  OpLog& operator=(const OpLog&) = delete;

  // --- New changes, ids, lamports ---

  // The id the peer's next operation must have.
  common::ID next_id(common::PeerID peer) const;
  // The change joins the graph, the history cache, the arena's parent links
  // and the store. It must continue its peer (imports go through
  // insert_imported_change); anything else stops the program.
  void insert_new_change(Change change, bool from_txn);
  // An imported change, its lamport set from its dependencies and its known
  // part trimmed, joins the history when check_insertable takes it; else
  // the error, and nothing has changed.
  std::expected<void, common::DorvError> insert_imported_change(Change change);
  std::optional<common::ID> idlp_to_id(common::IdLp id) const;
  std::optional<common::Lamport> get_lamport_at(common::ID id) const;
  // The lamport of the last op's first atom of the change holding `id`;
  // 0xFFFFFFFF when no change holds it.
  common::Lamport get_max_lamport_at(common::ID id) const;
  // The lamport of the change holding `id`; 0 when none does.
  common::Lamport get_min_lamport_at(common::ID id) const;
  std::size_t calc_visible_op_count() const;
  // The greatest timestamp of the changes holding the ids, at least 0.
  std::int64_t get_greatest_timestamp(const Frontiers& frontiers) const;
  // The base to replay from, the diff mode and the changes from the base up
  // to both versions, in causal order.
  ReplayStart iter_from_replay_base_causally(const VersionVector& from,
                                             const Frontiers& from_frontiers,
                                             const VersionVector& to,
                                             const Frontiers& to_frontiers) const;

  // --- Import ---

  // Refuses, before anything changes, a change the history could never
  // take: ops that do not run on from its id, a counter or lamport range
  // that reaches 2^31 - 1 or 2^32 - 1, a dependency with a negative
  // counter, or one on its own peer other than the operation just before
  // it. The error is DecodeDataCorruptionError.
  static std::expected<void, common::DorvError> check_importable(const Change& change);
  // Refuses, before anything changes, an imported change that does not
  // continue its peer in this history: it must start where the peer ends,
  // its lamport must lie above that of the peer's operation before it (one
  // above when it depends on that operation alone), and its lamports stay
  // below 2^32 - 1; check_importable's rules hold too. Two operations of one
  // peer with one lamport would be one (peer, lamport) stamp for two
  // operations, which every state ordered by it relies on never meeting.
  // The error is DecodeDataCorruptionError.
  std::expected<void, common::DorvError> check_insertable(const Change& change) const;
  // The batch's flags; an unimportable change refuses the batch.
  std::expected<ImportPreflight, common::DorvError> preflight_import_changes(
      std::span<const Change> changes) const;
  // The part of the change the history does not hold yet.
  std::optional<Change> trim_the_known_part_of_change(Change change) const;
  static ApplyState remote_change_apply_state(const VersionVector& vv, const Change& change);
  // Parks changes whose lamport could not be found (a dependency missing).
  // A batch whose stated lamports put a change before its dependencies can
  // bring one here whose dependencies arrived later in the same batch: it is
  // applied now (growing `applied`), one the history holds already is
  // dropped.
  void import_unknown_lamport_pending_changes(std::vector<Change> changes, AppliedRanges& applied);
  // Applies every pending change the ids on the stack release, and what
  // those release in turn; `applied` grows by what was inserted.
  void try_apply_pending(std::vector<common::ID>& stack, AppliedRanges& applied);
  void begin_import_rollback_with_arena(ArenaCheckpoint checkpoint);
  void commit_import_rollback();
  // Undoes everything since the record began; nothing without a record.
  void rollback_import();
  // After a snapshot could not be loaded: the history becomes empty.
  void reset_to_empty_for_failed_snapshot_import(ArenaCheckpoint checkpoint);
  // With detached editing on: the peer's next operation `counter` must
  // follow the peer's last operation in the version `frontiers`.
  std::expected<void, common::DorvError> check_change_greater_than_last_peer_id(
      common::PeerID peer, common::Counter counter, const Frontiers& frontiers) const;
  // Takes a snapshot's history image into this empty history; every node is
  // loaded from the store when first asked for.
  std::expected<void, common::DorvError> decode_change_store(bytes::BytesSlice image);

  // --- Members ---

  const AppDag& dag() const { return *dag_; }
  AppDag& dag() { return *dag_; }
  const SharedArena& arena() const { return arena_; }
  ChangeStore& change_store() { return change_store_; }
  const ChangeStore& change_store() const { return change_store_; }
  sync::Mutex<ContainerHistoryCache>& history_cache() { return *history_cache_; }
  const PendingChanges& pending_changes() const { return pending_changes_; }
  const Configure& configure() const { return configure_; }
  const std::shared_ptr<std::atomic<std::size_t>>& visible_op_count() const {
    return visible_op_count_;
  }
  std::optional<Change>& held_change() { return held_change_; }
  const std::optional<ImportRollback>& import_rollback() const { return import_rollback_; }
  bool snapshot_import_flag() const { return snapshot_import_flag_; }
  void set_snapshot_import_flag(bool value) { snapshot_import_flag_ = value; }
  const VersionVector& vv() const { return dag_->vv(); }
  const Frontiers& frontiers() const { return dag_->frontiers(); }

 private:
  void park(common::ID key, Change change);
  // Inserts a released change with the lamport of its dependencies, cut to
  // what is new; pushes its last id for what waits on it. A change the
  // history cannot take (check_insertable) is dropped with a diagnostic: the
  // import that brought it is over, and the one releasing it is sound.
  void apply_released(Change change, std::vector<common::ID>& stack, AppliedRanges& applied);
  void update_visible_op_count(std::memory_order order);

  std::unique_ptr<AppDag> dag_;
  SharedArena arena_;
  std::shared_ptr<std::atomic<std::size_t>> visible_op_count_;
  ChangeStore change_store_;
  std::unique_ptr<sync::Mutex<ContainerHistoryCache>> history_cache_;
  PendingChanges pending_changes_;
  Configure configure_;
  std::optional<Change> held_change_;
  std::optional<ImportRollback> import_rollback_;
  bool snapshot_import_flag_ = false;
};

}  // namespace dorv::internal
