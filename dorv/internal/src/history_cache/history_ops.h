// What the history caches fetch from the history for a winning record: the
// operation that covers an id, with the Lamport time of that id. A record
// names an operation the history took, so a miss means the store lost a
// block; the caller answers the engine's error.
#pragma once

#include <optional>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/oplog/change_store.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal::history {

struct OpAt {
  OpInBlockRef op;
  common::Lamport lamport = 0;  // of the id asked for
};

std::optional<OpAt> op_at(const ChangeStore& store, common::ID id);

// Whether a record of (peer, counter) lies in the version: a negative
// counter always does.
inline bool visible_at(const VersionVector& vv, common::PeerID peer, common::Counter counter) {
  return counter < 0 || vv.get_clamped(peer) > counter;
}

inline common::DorvError lost_history() {
  return common::DorvError::DecodeDataCorruptionError{};
}

}  // namespace dorv::internal::history
