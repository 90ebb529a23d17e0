// The event diffs of a committed change: the change's ops, grouped by
// container in order, are paired with that container's hints (a hint takes
// ops up to its atom length, splitting a list or text op that runs past it),
// and each hint with its ops becomes a diff in the external form: text and
// list deltas, map entries with the Lamport time and peer of their write,
// tree items. The Lamport time runs from the change's own, advancing by the
// atoms each hint took, across the containers in the order of the hint map.
#pragma once

#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/event/doc_diff.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/txn/transaction.h"

namespace dorv::internal {

struct TxnContainerDiff {
  ContainerIdx idx;
  Diff diff;
};

// Broken pairings stop the program: "Op/hint length mismatch" when a hint's
// ops do not add up to its atom length, "internal error: entered unreachable
// code: Missing hint for op" when ops outlast the hints, and "internal error:
// entered unreachable code" for a text hint over an op that inserts no text.
// Hints that outlast the ops are dropped.
std::vector<TxnContainerDiff> hints_to_diffs(const OpVec& ops, const EventHints& hints,
                                             common::Lamport lamport, common::PeerID peer,
                                             const SharedArena& arena);

// The state's record of a local commit: each container's diff as a ready
// diff in the linear mode, none brought back, with the transaction's origin
// and the history's version after the commit.
InternalDocDiff local_doc_diff(std::vector<TxnContainerDiff> diffs, common::InternalString origin,
                               Frontiers new_version);

}  // namespace dorv::internal
