// The causal graph's lookup, its lazy loading from the change store's blocks
// and the cutting of nodes at dependencies.
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/internal/oplog/app_dag.h"

namespace dorv::internal {

using common::Counter;
using common::ID;
using common::PeerID;

namespace {

// The entry with the greatest key not above `id`, when it holds `id`.
AppDag::NodeMap::iterator node_holding(AppDag::NodeMap& map, ID id) {
  // Steps back from the first key above `id`: with nodes at counters 0 and 5, counter 3 finds key
  // 5 and steps back to 0. The contains test then rejects a neighbour that does not reach `id`.
  auto it = map.upper_bound(id);
  if (it == map.begin()) {
    return map.end();
  }
  --it;
  return it->second->contains(id) ? it : map.end();
}

}  // namespace

AppDag::AppDag(ChangeStore change_store) : change_store_(std::move(change_store)) {}

bool AppDag::covered_by_shallow_root(ID id) const {
  if (id.counter < 0 || shallow_root_vv_.empty()) {
    return false;
  }
  // The root version's ends are exclusive: with an end of 10, counter 9 is covered and counter 10
  // is not.
  const auto end = shallow_root_vv_.get(id.peer);
  return end && id.counter < *end;
}

std::optional<AppDagNode> AppDag::get(ID id) const {
  if (id.counter < 0) {
    return std::nullopt;
  }
  // Must run before the map is locked, because loading takes the same lock.
  ensure_lazy_load_node(id);
  {
    auto map = node_map_.lock();
    const auto it = node_holding(*map, id);
    if (it != map->end()) {
      return it->second;
    }
  }
  // The open transaction's node is kept outside the map, so it is tried after the map search
  // fails.
  if (pending_txn_node_ && (*pending_txn_node_)->peer == id.peer &&
      (*pending_txn_node_)->cnt <= id.counter) {
    if (!(*pending_txn_node_)->contains_counter(id.counter)) {
      base::panic("assertion failed: node.cnt + node.len as Counter > id.counter");
    }
    return pending_txn_node_;
  }
  return std::nullopt;
}

// Loads backwards from the peer's last unparsed operation until `id` is no longer in the unparsed
// part. With an unparsed end of 30 and loads that start at 20 and then at 10, a request for
// counter 15 takes two rounds and leaves the end at 10.
void AppDag::ensure_lazy_load_node(ID id) const {
  if (id.counter < 0 || covered_by_shallow_root(id)) {
    return;
  }
  for (;;) {
    // The temporary lock ends with this statement, so the load below can take it again. A peer
    // without an entry has nothing left to parse and reads as 0.
    const Counter end = unparsed_vv_.lock()->get(id.peer).value_or(0);
    if (id.counter >= end) {
      return;
    }
    const ID last_unparsed{id.peer, end - 1};
    auto nodes = change_store_.get_dag_nodes_that_contains(last_unparsed);
    if (!nodes) {
      base::panic("unparsed vv don't match with change store. Id:" +
                  common::to_debug_string(last_unparsed) + " is not in change store");
    }
    lazy_load_nodes_internal(std::move(*nodes), id.peer);
  }
}

// Moves the given nodes of one peer into the map, cuts them at operations that other nodes already
// depend on, and lowers the peer's unparsed end to the first node's start. The nodes must be in
// counter order and must reach the current unparsed end.
void AppDag::lazy_load_nodes_internal(std::vector<AppDagNode> nodes, PeerID peer) const {
  if (nodes.empty()) {
    base::panic("assertion failed: !nodes.is_empty()");
  }
  auto map = node_map_.lock();
  // Collected in the loop and attached after it, because attach_dependency takes the lock on the
  // dependency points that the loop still holds.
  std::vector<ID> foreign_deps;
  {
    auto unparsed = unparsed_vv_.lock();
    const auto end = unparsed->get(peer);
    if (!end) {
      base::panic("no entry found for key");
    }
    const Counter end_counter = *end;
    if (end_counter > nodes.back()->ctr_end()) {
      base::panic("assertion failed: end_counter <= nodes_cnt_end");
    }
    auto points = unhandled_dep_points_.lock();
    for (AppDagNode node : nodes) {
      // Operations at or past the unparsed end are not part of this load: with an end of 8, a node
      // 5..12 is cut to 5..8, and a node that starts at 8 ends the loop.
      if (end_counter <= node->cnt) {
        break;
      }
      if (end_counter < node->ctr_end()) {
        node = node.slice(0, static_cast<std::size_t>(end_counter - node->cnt));
      }
      node->deps.for_each([&](ID dep) {
        if (dep.peer != peer) {
          foreign_deps.push_back(dep);
        }
      });
      const auto first = points->lower_bound(ID{peer, node->cnt});
      const auto last = points->lower_bound(ID{peer, node->ctr_end()});
      if (first == last) {
        insert_recorded(*map, std::move(node));
        continue;
      }
      // Each waiting point must be the last operation of a piece. Points 3 and 6 in a node 0..10
      // give 0..4, 4..7 and 7..10, where the first two pieces are marked as having a successor.
      std::vector<ID> breaks(first, last);
      std::size_t from = 0;
      for (const ID point : breaks) {
        const auto to = static_cast<std::size_t>(point.counter - node->cnt + 1);
        AppDagNode piece = node.slice(from, to);
        piece.make_mut().has_successor = true;
        insert_recorded(*map, std::move(piece));
        from = to;
      }
      // Nothing remains when the last point is also the node's last operation.
      if (from < node->len) {
        insert_recorded(*map, node.slice(from, node->len));
      }
      for (const ID point : breaks) {
        if (points->erase(point) != 0) {
          record_unhandled_dep_point_removed(point);
        }
      }
    }
    // Removing the entry marks the peer as fully parsed, which is how ensure_lazy_load_node reads
    // a missing one.
    if (nodes.front()->cnt == 0) {
      unparsed->remove(peer);
    } else {
      unparsed->insert(peer, nodes.front()->cnt);
    }
  }
  for (const ID dep : foreign_deps) {
    attach_dependency(*map, dep);
  }
}

// Passes the old entry, or its absence, to the import record before overwriting, so that a
// rollback can put it back or erase the key.
void AppDag::insert_recorded(NodeMap& map, AppDagNode node) const {
  const ID key = node->id_start();
  const auto it = map.find(key);
  record_map_entry_before_replacement(
      key, it == map.end() ? std::nullopt : std::optional<AppDagNode>(it->second));
  map.insert_or_assign(key, std::move(node));
}

void AppDag::handle_deps_break_points(NodeMap& map, const Frontiers& deps,
                                      std::optional<PeerID> skip) const {
  deps.for_each([&](ID dep) {
    // An empty `skip` equals no peer, so every dependency is then attached.
    if (dep.peer != skip) {
      attach_dependency(map, dep);
    }
  });
}

// Makes `dep` the last operation of its node. A dependency that is not loaded yet is stored as a
// point, which lazy_load_nodes_internal uses later to cut the node.
void AppDag::attach_dependency(NodeMap& map, ID dep) const {
  const auto it = node_holding(map, dep);
  if (it == map.end()) {
    const bool added = unhandled_dep_points_.lock()->insert(dep).second;
    if (added) {
      record_unhandled_dep_point_added(dep);
    }
    return;
  }
  AppDagNode& node = it->second;
  // The node is changed in place below, so its old state has to be recorded first.
  record_map_entry_before_replacement(it->first, node);
  if (dep.counter == node->ctr_last()) {
    // The mark stops handle_new_change from growing this node, which would move `dep` away from
    // its end.
    node.make_mut().has_successor = true;
    return;
  }
  // A dependency on counter 4 in a node 0..10 gives offset 5: the node keeps 0..5 and the tail
  // becomes 5..10.
  const auto offset = static_cast<std::size_t>(dep.counter - node->cnt + 1);
  AppDagNode tail = node.slice(offset, node->len);
  node.make_mut().len = offset;
  const ID tail_key = tail->id_start();
  // Recorded as absent, so that a rollback erases the tail when it restores the whole node.
  record_map_entry_before_replacement(tail_key, std::nullopt);
  map.insert_or_assign(tail_key, std::move(tail));
}

// Marks the whole version as unparsed, so nodes are read from the change store when they are first
// asked for. The graph must still be empty.
void AppDag::set_version_from_image(const VersionVector& vv, const Frontiers& frontiers) {
  if (!vv_.empty()) {
    base::panic("assertion failed: self.vv.is_empty()");
  }
  *unparsed_vv_.lock() = vv;
  vv_ = vv;
  frontiers_ = frontiers;
}

void AppDag::set_shallow_root(Frontiers root_frontiers, ImVersionVector root_vv,
                              Frontiers root_deps) {
  shallow_root_frontiers_ = std::move(root_frontiers);
  shallow_root_vv_ = std::move(root_vv);
  shallow_root_frontiers_deps_ = std::move(root_deps);
}

}  // namespace dorv::internal
