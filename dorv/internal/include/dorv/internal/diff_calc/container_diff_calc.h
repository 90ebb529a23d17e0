// `ContainerDiffCalculator`: the calculator of one container, one variant per
// container kind, each answering the operations the driver calls in this
// order within one calculation: `start_tracking` once before the
// container's first operation (with the replay base and the mode),
// `apply_change` for each of its operations in causal order (with the
// version just before it for the first operation of the container in a
// change), `calculate_diff` once, then `finish_this_round`.
#pragma once

#include <variant>

#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/diff_calc/list_diff_calc.h"
#include "dorv/internal/diff_calc/map_diff_calc.h"
#include "dorv/internal/diff_calc/movable_list_diff_calc.h"
#include "dorv/internal/diff_calc/richtext_diff_calc.h"
#include "dorv/internal/diff_calc/tree_diff_calc.h"

namespace dorv::internal {

class ContainerDiffCalculator {
 public:
  using Variant =
      std::variant<MapDiffCalculator, ListDiffCalculator, RichtextDiffCalculator,
                   TreeDiffCalculator, MovableListDiffCalculator, UnknownDiffCalculator>;

  // The calculator of the kind `idx` names; an unknown kind gets the
  // unknown calculator.
  static ContainerDiffCalculator for_container(ContainerIdx idx);

  CalcResult<void> start_tracking(OpLog& oplog, const VersionVector& vv, DiffMode mode) {
    return std::visit([&](auto& c) { return c.start_tracking(oplog, vv, mode); }, v_);
  }
  CalcResult<void> apply_change(OpLog& oplog, const RichOp& op, const VersionVector* vv) {
    return std::visit([&](auto& c) { return c.apply_change(oplog, op, vv); }, v_);
  }
  CalcResult<std::pair<InternalDiff, DiffMode>> calculate_diff(ContainerIdx idx, OpLog& oplog,
                                                               const DiffCalcVersionInfo& info,
                                                               const OnNewContainer& on_new) {
    return std::visit([&](auto& c) { return c.calculate_diff(idx, oplog, info, on_new); }, v_);
  }
  void finish_this_round() {
    std::visit([](auto& c) { c.finish_this_round(); }, v_);
  }
  // The driver fed an operation that lies inside the source version: a list
  // or movable list calculator rebuilds its tracker from the empty version
  // (a text's kept tracker knows by itself what it can answer).
  void mark_op_inside_from();
  // Whether every operation of the container from `base` up to `merged` is
  // in place already, so that a calculation between versions in that range
  // would pass over each one fed and answers from what it holds: only a
  // text's kept tracker does.
  bool holds_without_replay(const OpLog& oplog, const VersionVector& base,
                            const VersionVector& merged) const;

  const Variant& variant() const { return v_; }
  Variant& variant() { return v_; }

 private:
  explicit ContainerDiffCalculator(Variant v) : v_(std::move(v)) {}
  Variant v_;
};

}  // namespace dorv::internal
