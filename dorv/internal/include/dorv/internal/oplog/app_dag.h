// `AppDag`: the causal graph of a document's history, with the document's
// current version (as a version vector and as frontiers), the start of a
// shallow history (one whose older part was cut off) and the node of the
// local transaction still open.
//
// Its nodes are runs of one peer's operations (`AppDagNode`), keyed by their
// first identifier. The change store's blocks are the source of truth: the
// nodes of a block are parsed only when an identifier inside or below it is
// first asked for, a peer's newest unparsed block first, and `unparsed_vv`
// remembers per peer the counter below which nothing is parsed yet. Whenever
// nodes are loaded or a change is added, nodes are cut so that every
// dependency in loaded history is the last operation of a node; dependencies
// into history not loaded yet wait in `unhandled_dep_points` and cut their
// node when it is loaded.
//
// An import is bracketed by a rollback record: every node replaced, every
// dependency point added or removed and the versions at the start are kept,
// so a failed import leaves the graph as it was.
//
// Every use happens under the document's history lock, one thread at a time.
// The mutexes inside give the lookups, which take a const reference, the
// right to load nodes; nested, they are taken in the order node_map,
// unparsed_vv, unhandled_dep_points, rollback (and rollback before
// unparsed_vv when a record starts). No lock is held across a lookup.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/oplog/change_store.h"
#include "dorv/internal/oplog/dag_node.h"
#include "dorv/internal/sync/lock.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/im_version_vector.h"
#include "dorv/internal/version/shrink_frontiers.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

// A change of the dependency-point set made during an import.
struct UnhandledDepPointChange {
  enum class Kind { added, removed };
  Kind kind = Kind::added;
  common::ID id;

  friend bool operator==(const UnhandledDepPointChange&, const UnhandledDepPointChange&) = default;
};

// What an import in progress has changed in the graph.
struct AppDagRollback {
  Frontiers frontiers;
  Frontiers shallow_root_frontiers;
  Frontiers shallow_root_frontiers_deps;
  std::vector<UnhandledDepPointChange> unhandled_dep_point_log;
  VersionVector vv;
  VersionVector unparsed_vv;
  ImVersionVector shallow_root_vv;
  std::optional<AppDagNode> pending_txn_node;
  // For each key touched below the start version of its peer: what the map
  // held there before the first change (none: the key was absent).
  std::map<common::ID, std::optional<AppDagNode>> map_entries_before_replacement;
};

class AppDag {
 public:
  using NodeMap = std::map<common::ID, AppDagNode>;

  // An empty graph over the document's change store.
  explicit AppDag(ChangeStore change_store);
  AppDag(const AppDag&) = delete;
  AppDag& operator=(const AppDag&) = delete;

  // --- Structure ---

  // The node that holds `id`, loading it first when needed; none when the
  // history does not hold it (a negative counter never names an operation).
  // The open transaction's node is found too.
  std::optional<AppDagNode> get(common::ID id) const;
  // Loads blocks of id's peer, newest first, until the node holding `id` is
  // in the map (or is known to be cut off with a shallow history's start).
  void ensure_lazy_load_node(common::ID id) const;
  // Puts the not yet loaded part of one block's nodes (ascending, all of
  // `peer`) into the map.
  void lazy_load_nodes_internal(std::vector<AppDagNode> nodes, common::PeerID peer) const;

  // A change joins the graph; `from_txn` for the change of the local
  // transaction being committed.
  void handle_new_change(const Change& change, bool from_txn);
  // The open transaction applied an operation of `len` atoms from `start`.
  void update_version_on_new_local_op(const Frontiers& deps, common::ID start,
                                      common::Lamport lamport, std::size_t len);

  // The graph's step of taking a change-store image into an empty document:
  // the version comes from the image and nothing is parsed yet.
  void set_version_from_image(const VersionVector& vv, const Frontiers& frontiers);
  // Marks the history as starting at `root_frontiers`: `root_vv` covers what
  // was cut off, `root_deps` are the start node's dependencies.
  void set_shallow_root(Frontiers root_frontiers, ImVersionVector root_vv, Frontiers root_deps);

  // --- Import record ---

  void start_import_rollback();
  void commit_import_rollback();
  // Restores the graph to the start of the import; nothing without a record.
  void rollback_import();

  // --- Version queries ---

  // The version just before the node's first operation, computed and kept
  // on first use.
  ImVersionVector ensure_vv_for(const AppDagNode& node) const;
  // The identifier and everything it depends on; none when unknown.
  std::optional<ImVersionVector> get_vv(common::ID id) const;
  std::optional<common::Lamport> get_lamport(common::ID id) const;
  // None when an identifier is unknown.
  std::optional<VersionVector> frontiers_to_vv(const Frontiers& frontiers) const;
  Frontiers vv_to_frontiers(const VersionVector& vv) const;
  // The lamport of a change made on top of that version.
  common::Lamport frontiers_to_next_lamport(const Frontiers& frontiers) const;
  // The lamport of a change with these dependencies; none when one is
  // unknown.
  std::optional<common::Lamport> get_change_lamport_from_deps(const Frontiers& deps) const;
  // Walks the ancestry of `id` (its own node first), latest last lamport
  // first, each node once, until the visitor answers stop.
  void travel_ancestors(common::ID id,
                        const std::function<AncestorWalk(const AncestorNode&)>& visitor) const;

  // --- Shallow history ---

  bool is_before_shallow_root(const Frontiers& frontiers) const;
  bool can_export_shallow_snapshot_on(const Frontiers& frontiers) const;
  // Whether an imported change with these dependencies lies before the
  // start of the history.
  bool import_deps_before_shallow_root(const Frontiers& deps) const;

  // --- Fields ---

  const VersionVector& vv() const { return vv_; }
  const Frontiers& frontiers() const { return frontiers_; }
  const Frontiers& shallow_root_frontiers() const { return shallow_root_frontiers_; }
  const Frontiers& shallow_root_frontiers_deps() const { return shallow_root_frontiers_deps_; }
  const ImVersionVector& shallow_root_vv() const { return shallow_root_vv_; }
  bool is_shallow() const { return !shallow_root_vv_.empty(); }
  const std::optional<AppDagNode>& pending_txn_node() const { return pending_txn_node_; }
  const ChangeStore& change_store() const { return change_store_; }

  VersionVector unparsed_vv() const { return *unparsed_vv_.lock(); }
  std::set<common::ID> unhandled_dep_points() const { return *unhandled_dep_points_.lock(); }
  // A copy of the loaded nodes.
  NodeMap loaded_nodes() const { return *node_map_.lock(); }

 private:
  // Attaches each dependency of another peer than `skip` to the node that
  // holds it, cutting or marking that node, or notes it as a point to cut
  // at when its history is loaded.
  void handle_deps_break_points(NodeMap& map, const Frontiers& deps,
                                std::optional<common::PeerID> skip) const;
  void attach_dependency(NodeMap& map, common::ID dep) const;
  void record_map_entry_before_replacement(common::ID key, std::optional<AppDagNode> old) const;
  void record_unhandled_dep_point_added(common::ID id) const;
  void record_unhandled_dep_point_removed(common::ID id) const;
  // The map's node at `key`, recorded before it is replaced.
  void insert_recorded(NodeMap& map, AppDagNode node) const;
  // Whether `id` lies in the part of history a shallow start cut off.
  bool covered_by_shallow_root(common::ID id) const;
  // The peer's last block, loaded when nothing of the peer at or above
  // `counter` (where a change continuing it starts) is parsed yet.
  void ensure_last_node_loaded(common::PeerID peer, common::Counter counter) const;

  ChangeStore change_store_;
  mutable sync::Mutex<NodeMap> node_map_;
  Frontiers frontiers_;
  VersionVector vv_;
  Frontiers shallow_root_frontiers_;
  Frontiers shallow_root_frontiers_deps_;
  ImVersionVector shallow_root_vv_;
  mutable sync::Mutex<VersionVector> unparsed_vv_;
  mutable sync::Mutex<std::set<common::ID>> unhandled_dep_points_;
  std::optional<AppDagNode> pending_txn_node_;
  mutable sync::Mutex<std::optional<AppDagRollback>> rollback_;
  bool rollback_active_ = false;
};

}  // namespace dorv::internal
