// `ListDiffCalculator`: the difference of one list container. Its inserts and
// deletes are replayed into a sequence tracker whose content runs are ranges
// of the arena's value list; the tracker's difference between the two
// versions becomes a `Delta<SliceWithId>`. The tracker lives on between
// calculations when the replay base allows it and is rebuilt from the empty
// version otherwise. Content the tracker only holds as its placeholder (the
// list before the replay base) is read back from history.
#pragma once

#include <memory>
#include <utility>

#include "dorv/internal/container/richtext/tracker/tracker.h"
#include "dorv/internal/delta/seq.h"
#include "dorv/internal/diff_calc/diff_calc.h"

namespace dorv::internal {

class ListDiffCalculator {
 public:
  ListDiffCalculator();

  CalcResult<void> start_tracking(OpLog& oplog, const VersionVector& vv, DiffMode mode);
  CalcResult<void> apply_change(OpLog& oplog, const RichOp& op, const VersionVector* vv);
  CalcResult<std::pair<InternalDiff, DiffMode>> calculate_diff(ContainerIdx idx, OpLog& oplog,
                                                               const DiffCalcVersionInfo& info,
                                                               const OnNewContainer& on_new);
  void finish_this_round() {}

  void set_has_op_inside_from() { has_op_inside_from_ = true; }
  bool has_op_inside_from() const { return has_op_inside_from_; }
  const tracker::Tracker& tracker() const { return *tracker_; }

  // One list insert or delete into `tracker`.
  static CalcResult<void> apply_op_to_tracker(tracker::Tracker& tracker, const RichOp& op);
  // A tracker of every operation of the container up to `vv`.
  static CalcResult<std::unique_ptr<tracker::Tracker>> build_full_tracker(ContainerIdx idx,
                                                                          OpLog& oplog,
                                                                          const VersionVector& vv);
  // Appends the values of the `len` elements from `id`, read from history:
  // below the peer's shallow start from the shallow root's content, the rest
  // from the change store (a movable list's move yields one item naming the
  // moved element).
  static CalcResult<void> handle_unknown(ContainerIdx idx, common::ID id, OpLog& oplog,
                                         std::size_t len, const OnNewContainer* on_new,
                                         Delta<SliceWithId>& delta);

 private:
  VersionVector start_vv_;
  std::unique_ptr<tracker::Tracker> tracker_;
  bool has_op_inside_from_ = false;
};

}  // namespace dorv::internal
