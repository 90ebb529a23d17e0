// The tree records of the history caches: every tree operation of one tree
// container by (Lamport time, peer), and the move cache the tree diff
// calculation walks between versions (`TreeCacheForDiff`: every operation
// applied to it, per target node, and the version it stands at). The
// calculation owns the cache's algorithms; the history caches fill it.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "dorv/common/ids.h"
#include "dorv/internal/op/tree_op.h"
#include "dorv/internal/sync/lock.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

// One tree operation as the move cache keeps it: whether it took effect when
// it was applied (an operation that would have made a cycle did not).
struct MoveLamportAndID {
  std::shared_ptr<const TreeOp> op;
  common::IdFull id;
  bool took_effect = false;

  // By (Lamport time, peer), as unsigned numbers; nothing else counts.
  friend bool operator<(const MoveLamportAndID& a, const MoveLamportAndID& b) {
    return common::IdLp{a.id.peer, a.id.lamport} < common::IdLp{b.id.peer, b.id.lamport};
  }
};

struct TreeCacheForDiff {
  std::unordered_map<common::TreeID, std::set<MoveLamportAndID>, common::IdHash> moves;
  VersionVector cache_vv;
};

// A tree operation of the history and its counter.
struct GroupedTreeOpInfo {
  std::shared_ptr<const TreeOp> op;
  common::Counter counter = 0;
};

// What the importing caches keep of one tree container.
struct HistoryCacheForImporting {
  sync::Mutex<TreeCacheForDiff> tree;
  std::map<common::IdLp, GroupedTreeOpInfo> ops;
};

}  // namespace dorv::internal
