// `PendingChanges`: imported changes that wait for an operation the history
// does not hold yet, keyed by that missing operation's id. Each key holds its
// waiting changes in arrival order; a key (and a peer) exists only while
// something waits under it.
//
// `PendingChangesRollback` logs what an import did to them, parkings and
// removals in the order they happened, so a failed import can undo them in
// reverse and leave the pending changes exactly as they were, also when a
// change was parked and released again within the import.
#pragma once

#include <cstddef>
#include <map>
#include <unordered_map>
#include <variant>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/version/peer_hash.h"

namespace dorv::internal {

// Whether an imported change can join the history now.
struct ApplyState {
  struct AlreadyApplied {
    friend bool operator==(AlreadyApplied, AlreadyApplied) = default;
  };
  struct CanApplyDirectly {
    friend bool operator==(CanApplyDirectly, CanApplyDirectly) = default;
  };
  struct WaitsFor {
    common::ID id;
    friend bool operator==(WaitsFor, WaitsFor) = default;
  };
  std::variant<AlreadyApplied, CanApplyDirectly, WaitsFor> state;
  friend bool operator==(const ApplyState&, const ApplyState&) = default;
};

struct PendingChangesRollback {
  // A change parked under `key`.
  struct Parked {
    common::ID key;
  };
  // A key taken out with every change that waited under it.
  struct Removed {
    common::ID key;
    std::vector<Change> changes;
  };
  std::vector<std::variant<Parked, Removed>> log;
};

class PendingChanges {
 public:
  using ByCounter = std::map<common::Counter, std::vector<Change>>;

  bool empty() const { return by_peer_.empty(); }
  // The number of waiting changes.
  std::size_t size() const;
  // Whether anything waits for an operation of `peer`.
  bool has_peer(common::PeerID peer) const { return by_peer_.contains(peer); }
  const std::unordered_map<common::PeerID, ByCounter, PeerHash>& entries() const {
    return by_peer_;
  }

  // Parks `change` under `key`, logged when a record is given.
  void park(common::ID key, Change change, PendingChangesRollback* record);
  // Takes out every key of `peer` up to and including `counter`, ascending,
  // with their changes; logged when a record is given.
  std::vector<std::pair<common::Counter, std::vector<Change>>> take_up_to(
      common::PeerID peer, common::Counter counter, PendingChangesRollback* record);
  // Whether a waiting change has an op on a list or tree container.
  bool has_state_apply_rollback_ops() const;
  void clear() { by_peer_.clear(); }

  // Undoes the record's parkings and removals, last first.
  void rollback(PendingChangesRollback record);

 private:
  std::unordered_map<common::PeerID, ByCounter, PeerHash> by_peer_;
};

// Whether an op of the change is on a list or tree container (the state of
// those must be rolled back with the history when an import fails).
bool has_list_or_tree_op(const Change& change);

}  // namespace dorv::internal
