/*
 * Holds changes that cannot be applied yet, grouped by the peer and counter of the operation they
 * wait for. Parking appends a change under its key, and a release takes out the keys of a peer up
 * to a counter, lowest first. Both can write to a log supplied by the caller, and a rollback plays
 * that log backwards to restore the earlier content. Peers left without entries are erased.
 */
#include "dorv/internal/oplog/pending_changes.h"

#include <algorithm>

namespace dorv::internal {

using common::Counter;
using common::ID;
using common::PeerID;

bool has_list_or_tree_op(const Change& change) {
  return std::any_of(change.ops.begin(), change.ops.end(), [](const Op& op) {
    const std::uint32_t kind = op.container.to_raw() >> ContainerIdx::kSlotBits;
    return kind == 1 || kind == 3;
  });
}

std::size_t PendingChanges::size() const {
  std::size_t n = 0;
  for (const auto& [peer, by_counter] : by_peer_) {
    for (const auto& [counter, changes] : by_counter) {
      n += changes.size();
    }
  }
  return n;
}

void PendingChanges::park(ID key, Change change, PendingChangesRollback* record) {
  if (record) {
    record->log.emplace_back(PendingChangesRollback::Parked{key});
  }
  by_peer_[key.peer][key.counter].push_back(std::move(change));
}

// The counter is inclusive: upper_bound(7) ends the range after key 7. The keys come back in
// ascending order, so changes waiting for earlier operations are tried first.
std::vector<std::pair<Counter, std::vector<Change>>> PendingChanges::take_up_to(
    PeerID peer, Counter counter, PendingChangesRollback* record) {
  std::vector<std::pair<Counter, std::vector<Change>>> taken;
  const auto it = by_peer_.find(peer);
  if (it == by_peer_.end()) {
    return taken;
  }
  ByCounter& by_counter = it->second;
  const auto end = by_counter.upper_bound(counter);
  for (auto entry = by_counter.begin(); entry != end; ++entry) {
    if (record) {
      // The log gets a copy of the changes, which has to be made before the originals are moved
      // out below.
      record->log.emplace_back(
          PendingChangesRollback::Removed{{peer, entry->first}, entry->second});
    }
    taken.emplace_back(entry->first, std::move(entry->second));
  }
  by_counter.erase(by_counter.begin(), end);
  if (by_counter.empty()) {
    by_peer_.erase(it);
  }
  return taken;
}

bool PendingChanges::has_state_apply_rollback_ops() const {
  for (const auto& [peer, by_counter] : by_peer_) {
    for (const auto& [counter, changes] : by_counter) {
      if (std::any_of(changes.begin(), changes.end(), has_list_or_tree_op)) {
        return true;
      }
    }
  }
  return false;
}

// Steps must be undone newest first, because each one assumes the store looks as it did right
// after that step.
void PendingChanges::rollback(PendingChangesRollback record) {
  for (auto step = record.log.rbegin(); step != record.log.rend(); ++step) {
    if (auto* parked = std::get_if<PendingChangesRollback::Parked>(&*step)) {
      const auto peer = by_peer_.find(parked->key.peer);
      if (peer == by_peer_.end()) {
        continue;
      }
      const auto changes = peer->second.find(parked->key.counter);
      if (changes == peer->second.end()) {
        continue;
      }
      // Parking appends at the back, so in reverse order the change to remove is the last one
      // under its key.
      changes->second.pop_back();
      if (changes->second.empty()) {
        peer->second.erase(changes);
      }
      if (peer->second.empty()) {
        by_peer_.erase(peer);
      }
    } else {
      auto& removed = std::get<PendingChangesRollback::Removed>(*step);
      by_peer_[removed.key.peer][removed.key.counter] = std::move(removed.changes);
    }
  }
}

}  // namespace dorv::internal
