// `MovableListDiffCalculator`: the difference of one movable list container:
// a sequence delta over its slots plus, per element, the slot it sits on and
// the value it holds.
//
// The slots run on a sequence tracker as a plain list's elements do; a move
// deletes the element's slot and inserts a move anchor, whose id is the
// move's, at the new place. Among concurrent moves of an element the one with
// the greater (Lamport time, peer) places it, among concurrent sets the one
// with the greater pair gives its value.
#pragma once

#include <memory>
#include <unordered_map>
#include <utility>

#include "dorv/internal/container/richtext/tracker/tracker.h"
#include "dorv/internal/delta/movable_list.h"
#include "dorv/internal/diff_calc/diff_calc.h"

namespace dorv::internal {

// The tracker items a move created, by their id: the element moved.
using MovedItems = std::unordered_map<common::ID, common::IdLp, common::IdHash>;

// The placeholder a move's source gets when it is not read from history.
inline constexpr common::PeerID kMoveSourcePlaceholderPeer = 0xFFFF'FFFF'FFFF'FFFDull;

class MovableListDiffCalculator {
 public:
  MovableListDiffCalculator();

  CalcResult<void> start_tracking(OpLog& oplog, const VersionVector& vv, DiffMode mode);
  CalcResult<void> apply_change(OpLog& oplog, const RichOp& op, const VersionVector* vv);
  CalcResult<std::pair<InternalDiff, DiffMode>> calculate_diff(ContainerIdx idx, OpLog& oplog,
                                                               const DiffCalcVersionInfo& info,
                                                               const OnNewContainer& on_new);
  void finish_this_round() {}

  void set_has_op_inside_from() { list_->has_op_inside_from = true; }
  bool has_op_inside_from() const { return list_->has_op_inside_from; }

  static CalcResult<void> apply_op_to_tracker(tracker::Tracker& tracker, MovedItems& moved,
                                              OpLog& oplog, const RichOp& op, bool from_history);
  // A tracker and moved-item table rebuilt from the empty version up to `vv`.
  CalcResult<void> rebuild_full_tracker(ContainerIdx idx, OpLog& oplog, const VersionVector& vv);

 private:
  struct ListPart {
    VersionVector start_vv;
    std::unique_ptr<tracker::Tracker> tracker;
    bool has_op_inside_from = false;
  };
  struct Inner {
    std::unordered_map<common::CompactIdLp, ElementDelta, CompactIdLpHash> elements;
    MovedItems moved;
    DiffMode mode = DiffMode::checkout;
  };

  std::unique_ptr<ListPart> list_;
  std::unique_ptr<Inner> inner_;
};

}  // namespace dorv::internal
