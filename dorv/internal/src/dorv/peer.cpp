// Changing the document's peer: the open transaction is committed under the
// old peer, the next one takes the new peer.
#include <utility>

#include "dorv/base/panic.h"
#include "dorv/internal/dorv/doc.h"

namespace dorv::internal {

std::expected<void, common::DorvError> DorvDocInner::set_peer_id(common::PeerID peer) {
  const common::ID next_id = oplog->lock()->next_id(peer);
  if (auto_commit.load(std::memory_order_acquire)) {
    auto locked = state->lock();
    locked->peer()->store(peer, std::memory_order_release);
    if (!locked->is_in_txn()) {
      // Peer-id subscribers run under the state lock here.
      peer_id_change_subs.emit(NoKey{}, next_id);
      return {};
    }
    { auto released = std::move(locked); }
    CommitOutcome outcome = commit_internal(CommitOptions(), true);
    outcome.guard.reset();
    renew_txn_if_auto_commit(std::move(outcome.next_options));
    peer_id_change_subs.emit(NoKey{}, next_id);
    return {};
  }
  {
    auto locked = state->lock();
    if (locked->is_in_txn()) {
      return std::unexpected(common::DorvError(
          common::DorvError::TransactionError{"Cannot change peer id during transaction"}));
    }
    locked->peer()->store(peer, std::memory_order_release);
  }
  peer_id_change_subs.emit(NoKey{}, next_id);
  return {};
}

void DorvDocInner::renew_peer_id() {
  if (auto changed = set_peer_id(random_peer_id()); !changed) {
    base::panic("renewing the peer id failed: " + changed.error().message());
  }
}

}  // namespace dorv::internal
