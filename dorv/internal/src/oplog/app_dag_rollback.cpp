// The causal graph's import record: its start, its hooks, its commit and the
// rollback that restores the graph to the start of the import.
#include "dorv/internal/oplog/app_dag.h"

namespace dorv::internal {

using common::ID;

// Copies the versions and frontiers but not the node map, whose changes are gathered one by one
// through the record hooks. A record from an earlier import is replaced.
void AppDag::start_import_rollback() {
  auto record = rollback_.lock();
  AppDagRollback fresh;
  fresh.frontiers = frontiers_;
  fresh.shallow_root_frontiers = shallow_root_frontiers_;
  fresh.shallow_root_frontiers_deps = shallow_root_frontiers_deps_;
  fresh.vv = vv_;
  fresh.unparsed_vv = *unparsed_vv_.lock();
  fresh.shallow_root_vv = shallow_root_vv_;
  fresh.pending_txn_node = pending_txn_node_;
  *record = std::move(fresh);
  // An import into an empty graph needs no entries, since its rollback erases by counter range and
  // clears the dependency points.
  rollback_active_ = !vv_.empty();
}

void AppDag::commit_import_rollback() {
  rollback_active_ = false;
  rollback_.lock()->reset();
}

void AppDag::record_map_entry_before_replacement(ID key, std::optional<AppDagNode> old) const {
  if (!rollback_active_) {
    return;
  }
  auto record = rollback_.lock();
  // Keys at or past the import's start are left out, because the rollback erases them by range:
  // with an end of 10, key 4 is recorded and key 12 is not. try_emplace keeps the first value, so
  // a second change to an entry cannot hide its original state.
  if (*record && key.counter < (*record)->vv.get(key.peer).value_or(0)) {
    (*record)->map_entries_before_replacement.try_emplace(key, std::move(old));
  }
}

void AppDag::record_unhandled_dep_point_added(ID id) const {
  if (!rollback_active_) {
    return;
  }
  auto record = rollback_.lock();
  if (*record) {
    (*record)->unhandled_dep_point_log.push_back({UnhandledDepPointChange::Kind::added, id});
  }
}

void AppDag::record_unhandled_dep_point_removed(ID id) const {
  if (!rollback_active_) {
    return;
  }
  auto record = rollback_.lock();
  if (*record) {
    (*record)->unhandled_dep_point_log.push_back({UnhandledDepPointChange::Kind::removed, id});
  }
}

void AppDag::rollback_import() {
  rollback_active_ = false;
  std::optional<AppDagRollback> taken;
  // Moves the record out, so the lock is not held during the restore. A second call finds nothing
  // and returns.
  rollback_.lock()->swap(taken);
  if (!taken) {
    return;
  }
  AppDagRollback& record = *taken;
  {
    auto map = node_map_.lock();
    // Erases the nodes that start in the counters the import added: an end that went from 10 to 14
    // removes keys 10 to 13. This needs the import's version, so `vv_` is restored further down.
    for (const common::IdSpan& span : vv_.sub_iter(record.vv)) {
      map->erase(map->lower_bound(ID{span.peer, span.counter.start}),
                 map->lower_bound(ID{span.peer, span.counter.end}));
    }
    // Puts back nodes that were cut or grown and erases entries, such as tails, that did not exist
    // before.
    for (auto& [key, old] : record.map_entries_before_replacement) {
      if (old) {
        map->insert_or_assign(key, std::move(*old));
      } else {
        map->erase(key);
      }
    }
  }
  frontiers_ = std::move(record.frontiers);
  shallow_root_frontiers_ = std::move(record.shallow_root_frontiers);
  shallow_root_frontiers_deps_ = std::move(record.shallow_root_frontiers_deps);
  shallow_root_vv_ = std::move(record.shallow_root_vv);
  *unparsed_vv_.lock() = std::move(record.unparsed_vv);
  {
    auto points = unhandled_dep_points_.lock();
    // No log was kept for a graph that started empty, so all its points come from the import.
    if (record.vv.empty()) {
      points->clear();
    }
    // The log is undone from its end: a point added and later removed is first inserted and then
    // erased, which leaves it absent as at the start.
    for (auto it = record.unhandled_dep_point_log.rbegin();
         it != record.unhandled_dep_point_log.rend(); ++it) {
      if (it->kind == UnhandledDepPointChange::Kind::added) {
        points->erase(it->id);
      } else {
        points->insert(it->id);
      }
    }
  }
  vv_ = std::move(record.vv);
  pending_txn_node_ = std::move(record.pending_txn_node);
}

}  // namespace dorv::internal
