// The walk over the changes between a replay base and two versions, in
// causal order, for the diff calculation.
#include <algorithm>

#include "dorv/base/panic.h"
#include "dorv/internal/dag/common_ancestor.h"
#include "dorv/internal/oplog/oplog.h"

namespace dorv::internal {

using common::Counter;

// Chooses the base to replay from, the diff mode and the spans to walk. The walk covers what the
// merged version of both sides holds beyond the base, so operations of either side are visited.
ReplayStart OpLog::iter_from_replay_base_causally(const VersionVector& from,
                                                  const Frontiers& from_frontiers,
                                                  const VersionVector& to,
                                                  const Frontiers& to_frontiers) const {
  VersionVector merged = from;
  // The merged version takes the larger counter for each peer. Entries of 0 are skipped so that
  // they do not add peers with no operations.
  for (const auto& [peer, counter] : to) {
    if (counter > 0) {
      merged.insert(peer, std::max(merged.get_clamped(peer), counter));
    }
  }
  Frontiers ancestor;
  DiffMode mode = DiffMode::checkout;
  // With an empty target the ancestor stays empty too, so the base is the very beginning unless
  // the shallow root moves it forward below.
  if (!to_frontiers.empty()) {
    std::tie(ancestor, mode) = find_common_ancestor(*dag_, from_frontiers, to_frontiers);
  }
  if (mode == DiffMode::checkout && to.partial_cmp(from) == std::partial_ordering::greater) {
    mode = DiffMode::import;
  }
  auto base = dag_->frontiers_to_vv(ancestor);
  if (!base) {
    base::panic("the common ancestor has no version: " + to_debug_string(ancestor));
  }
  const VersionVector shallow = VersionVector::from_im_vv(dag_->shallow_root_vv());
  // A base before the shallow root, or concurrent with it, cannot serve as a start, so the replay
  // begins at the root instead.
  const auto order = base->partial_cmp(shallow);
  if (order == std::partial_ordering::less || order == std::partial_ordering::unordered) {
    ancestor = dag_->shallow_root_frontiers();
    base = dag_->frontiers_to_vv(ancestor).value_or(shallow);
  }
  CausalTarget spans = base->diff(merged).only_in_other;
  DagCausalIter causal(*dag_, ancestor, std::move(spans));
  VersionVector base_copy = *base;
  return ReplayStart{std::move(base_copy), mode,
                     ReplayIter(*this, std::move(causal), std::move(*base), std::move(merged))};
}

ReplayIter::ReplayIter(const OpLog& oplog, DagCausalIter iter, VersionVector base,
                       VersionVector merged)
    : oplog_(oplog),
      changes_(oplog.change_store()),
      iter_(std::move(iter)),
      cell_(std::make_shared<VersionVector>()),
      base_(std::move(base)),
      merged_(std::move(merged)) {
  // The first piece is fetched here, so next() can tell from current_ alone whether anything is
  // left.
  current_ = iter_.next();
}

// Hands out one change per call; a piece that spans several changes takes several calls. The items
// share one version cell that later calls rewrite, so a caller must read or copy the version
// before asking for the next item.
std::optional<ReplayItem> ReplayIter::next() {
  if (!current_) {
    return std::nullopt;
  }
  const AppDagNode& node = current_->node;
  // The peer and both bounds are copied out because current_, through which node is reached, is
  // replaced before the last use of peer.
  const common::PeerID peer = node->peer;
  const Counter node_start = node->cnt + current_->first;
  const Counter node_end = node->cnt + current_->end;
  // The version before the piece: the node's, up to the piece's start. It
  // is read once per piece; the changes after the first only move the
  // node's own peer.
  VersionVector& cell = *cell_;
  if (!cell_holds_node_) {
    cell.clear();
    oplog_.dag().ensure_vv_for(node).for_each([&](common::PeerID p, Counter c) {
      if (c > 0) {
        cell.insert(p, c);
      }
    });
    node_own_counter_ = cell.get_clamped(peer);
    cell_holds_node_ = true;
  }
  // The start skips what earlier calls handed out and what the base already holds. In a piece from
  // 10 to 20 whose first change ends at 14, the second call starts at 14.
  const Counter start = std::max({node_start, next_start_, base_.get(peer).value_or(0)});
  const Counter end = std::min(merged_.get(peer).value_or(0), node_end);
  auto found = changes_.get({peer, start});
  if (!found) {
    base::panic("no change holds the next replay position " +
                common::to_string(common::ID{peer, start}));
  }
  const Change& change = found->change();
  const std::int64_t change_end = change.end_counter();
  // A change that reaches the end of the piece finishes it, and the per-piece state is reset for
  // the next one. The end handed out is that of the piece, so it can lie past the change's own
  // end.
  if (change_end >= end) {
    current_ = iter_.next();
    cell_holds_node_ = false;
    next_start_ = 0;
  } else {
    next_start_ = static_cast<Counter>(change_end);
  }
  // The version describes the state before the change as a whole, not before start. If the node's
  // own entry is 10 and the change begins at 14, the entry becomes 14.
  const Counter own = std::max(node_own_counter_, change.id.counter);
  if (own > 0) {
    cell.insert(peer, own);
  }
  return ReplayItem{std::move(*found), start, end, cell_};
}

}  // namespace dorv::internal
