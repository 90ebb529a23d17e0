// `DagCausalIter`: the graph's nodes that cover a target (per peer, a run
// of counters still to replay), cut to it, in an order in which every piece
// comes after the pieces inside the target it depends on and after the
// earlier pieces of its own peer. It steps one node at a time, not one
// change or operation, and among pieces ready together it goes on with the
// peer it has just yielded when it can, so runs of one peer stay together.
//
// Keys are the identifiers at which a piece may start: the lower bound of
// each peer's span and the first counter of every further node of that peer
// inside it. A key waits for an edge from each of its node's dependencies
// inside the target and from the previous key of its peer; dependencies
// outside the target (in the start version or older) are not waited for.
//
// The graph must not change while an iterator lives; every identifier of the
// target must be known to it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/oplog/app_dag.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/peer_hash.h"

namespace dorv::internal {

// Per peer, the counters still to be yielded; a span whose start equals its
// end is empty.
using CausalTarget = std::unordered_map<common::PeerID, common::CounterSpan, PeerHash>;

// A yielded piece: counters node.cnt + first .. node.cnt + end - 1 of the
// node's peer.
struct CausalPiece {
  AppDagNode node;
  std::int32_t first = 0;
  std::int32_t end = 0;
};

class DagCausalIter {
 public:
  DagCausalIter(const AppDag& dag, Frontiers start, CausalTarget target);

  std::optional<CausalPiece> next();
  // The start version, then the last operation yielded.
  const Frontiers& frontier() const { return frontier_; }

 private:
  bool in_target(common::ID id) const;

  Frontiers frontier_;
  std::vector<common::ID> stack_;
  const AppDag& dag_;
  CausalTarget target_;
  std::unordered_map<common::ID, std::uint32_t, common::IdHash> in_degrees_;
  std::map<common::ID, std::vector<common::ID>> successors_;
};

}  // namespace dorv::internal
