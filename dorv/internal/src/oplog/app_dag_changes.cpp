// New changes and local operations joining the causal graph.
#include <algorithm>
#include <limits>
#include <string>

#include "dorv/base/panic.h"
#include "dorv/internal/op/saturating.h"
#include "dorv/internal/oplog/app_dag.h"
#include "equality_assert.h"

namespace dorv::internal {

using common::Counter;
using common::ID;
using common::PeerID;

void AppDag::ensure_last_node_loaded(PeerID peer, Counter counter) const {
  const auto unparsed_end = unparsed_vv_.lock()->get(peer);
  // An unparsed end equal to the change's counter means the node before it is still in a block. At
  // counter 20, an end of 20 triggers the load, while an end of 12 means the last node is already
  // in the map.
  if (!unparsed_end || *unparsed_end != counter || counter <= 0) {
    return;
  }
  // Nothing of the peer is parsed yet: its last block holds the node the
  // change continues.
  if (auto nodes = change_store_.get_last_dag_nodes_for_peer(peer)) {
    lazy_load_nodes_internal(std::move(*nodes), peer);
  }
}

// Adds a change by growing the peer's last node or by inserting a new one. A transaction's
// operations have already moved the version and frontiers through update_version_on_new_local_op,
// so its commit just drops the pending node and checks the end. Any other change moves them here
// and must start at the peer's known end.
void AppDag::handle_new_change(const Change& change, bool from_txn) {
  const PeerID peer = change.id.peer;
  const Counter counter = change.id.counter;
  const std::int64_t len = change.atom_len();
  const std::int64_t end = std::int64_t{counter} + len;
  if (from_txn) {
    if (!pending_txn_node_) {
      base::panic("assertion failed: self.pending_txn_node.take().is_some()");
    }
    pending_txn_node_.reset();
    // A committed change at counter 5 with 3 atoms must find the version's end already at 8.
    assert_equal_or_stop(vv_.get(peer).value_or(0), end);
  } else {
    frontiers_.update_frontiers_on_new_change(change.id_last(), change.deps);
    if (pending_txn_node_) {
      base::panic("assertion failed: self.pending_txn_node.is_none()");
    }
    assert_equal_or_stop(vv_.get(peer).value_or(0), counter);
    const Counter new_end = saturating_add(counter, len);
    if (new_end > 0) {
      vv_.insert(peer, std::max(vv_.get_clamped(peer), new_end));
    }
  }

  const auto single = change.deps.as_single();
  // A node stores dependencies for its first operation alone, so a change can join the last node
  // only if it depends on nothing outside its own peer.
  if (single && single->peer == peer) {
    ensure_last_node_loaded(peer, counter);
    auto map = node_map_.lock();
    // The first key past the peer's greatest possible counter lies one step after the peer's last
    // node.
    auto it = map->upper_bound(ID{peer, std::numeric_limits<Counter>::max()});
    if (it == map->begin()) {
      base::panic("broken invariant: a change continuing its peer finds no node to extend");
    }
    --it;
    // A successor depends on this node's last operation, so growing the node would leave that
    // dependency in its middle.
    if (!it->second->has_successor) {
      AppDagNode& node = it->second;
      bool at_import_start = false;
      {
        const auto record = rollback_.lock();
        // Only a change that starts where the version stood when the import began can grow a node
        // from before the import. Later growth meets a node already recorded or one the import
        // created. The lock's scope ends here because the record call below takes it again.
        at_import_start = *record && (*record)->vv.get(peer) == counter;
      }
      if (at_import_start && node->cnt < counter) {
        record_map_entry_before_replacement(it->first, node);
      }
      if (node->peer != peer) {
        base::panic("assertion `left == right` failed: peer id is not the same\n  left: " +
                    std::to_string(node->peer) + "\n right: " + std::to_string(peer));
      }
      assert_equal_or_stop(std::int64_t{node->cnt} + std::int64_t(node->len), counter,
                           "counter is not continuous");
      // Lamports are computed by offset from the node's start, so a node at lamport 10 with 3
      // atoms can only be continued at 13.
      assert_equal_or_stop(std::int64_t{node->lamport} + std::int64_t(node->len), change.lamport,
                           "lamport is not continuous");
      node.make_mut().len = static_cast<std::size_t>(end - node->cnt);
      return;
    }
  }

  auto map = node_map_.lock();
  // A node added by an import needs no record entry, since rollback_import erases the counters the
  // import added.
  map->insert_or_assign(
      ID{peer, counter},
      AppDagNode::make(peer, counter, change.lamport, static_cast<std::size_t>(len), change.deps));
  handle_deps_break_points(*map, change.deps, peer);
}

// Counts a local operation in the version and frontiers before its transaction commits. The
// operations gather in one pending node, which `get` can answer from and which handle_new_change
// drops at commit.
void AppDag::update_version_on_new_local_op(const Frontiers& deps, ID start,
                                            common::Lamport lamport, std::size_t len) {
  const std::int64_t end = std::int64_t{start.counter} + static_cast<std::int64_t>(len);
  if (end <= 0) {
    vv_.remove(start.peer);
  } else {
    vv_.insert(start.peer, saturating_add(start.counter, static_cast<std::int64_t>(len)));
  }
  // The frontiers name the last operation while the version holds the exclusive end: a start of 5
  // with 3 atoms gives 7 here and 8 above.
  frontiers_.update_frontiers_on_new_change(
      ID{start.peer, saturating_add(start.counter, static_cast<std::int64_t>(len) - 1)}, deps);
  // The pending node keeps the dependencies and lamport of the transaction's first operation, so
  // each later one must continue it without a gap.
  if (pending_txn_node_) {
    const AppDagNodeInner& pending = **pending_txn_node_;
    const auto dep = deps.as_single();
    if (pending.peer != start.peer ||
        std::int64_t{pending.cnt} + std::int64_t(pending.len) != start.counter || !dep ||
        dep->peer != start.peer) {
      base::panic(
          "assertion failed: the open transaction's node has the operation's peer, ends at the "
          "operation's counter, and the operation depends on exactly one operation of that peer");
    }
    pending_txn_node_->make_mut().len += len;
    return;
  }
  pending_txn_node_ = AppDagNode::make(start.peer, start.counter, lamport, len, deps);
}

}  // namespace dorv::internal
