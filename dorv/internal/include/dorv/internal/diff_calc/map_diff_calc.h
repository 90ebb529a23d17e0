// `MapDiffCalculator`: the difference of one map container. When every
// replayed operation lies after the source version (`import_greater_updates`
// and `linear`), the winning write of each key among them is the answer;
// otherwise the winning write of every key at both versions is read from the
// map history cache and the keys whose winning write differs are the answer.
// Concurrent writes of a key are ordered by (Lamport time, peer).
//
// `UnknownDiffCalculator` stands in for a container of a kind this engine
// does not know: it drops every operation and reports an empty difference.
#pragma once

#include <optional>
#include <unordered_map>
#include <utility>

#include "dorv/common/internal_string.h"
#include "dorv/internal/delta/map_delta.h"
#include "dorv/internal/diff_calc/diff_calc.h"

namespace dorv::internal {

class MapDiffCalculator {
 public:
  explicit MapDiffCalculator(ContainerIdx container) : container_(container) {}

  CalcResult<void> start_tracking(OpLog& oplog, const VersionVector& vv, DiffMode mode);
  CalcResult<void> apply_change(OpLog& oplog, const RichOp& op, const VersionVector* vv);
  CalcResult<std::pair<InternalDiff, DiffMode>> calculate_diff(ContainerIdx idx, OpLog& oplog,
                                                               const DiffCalcVersionInfo& info,
                                                               const OnNewContainer& on_new);
  void finish_this_round();

  DiffMode mode() const { return mode_; }

 private:
  ContainerIdx container_;
  std::unordered_map<common::InternalString, std::optional<MapValue>, common::InternalStringHash,
                     std::equal_to<>>
      changed_;
  DiffMode mode_ = DiffMode::checkout;
};

class UnknownDiffCalculator {
 public:
  CalcResult<void> start_tracking(OpLog&, const VersionVector&, DiffMode) { return {}; }
  CalcResult<void> apply_change(OpLog&, const RichOp&, const VersionVector*) { return {}; }
  CalcResult<std::pair<InternalDiff, DiffMode>> calculate_diff(ContainerIdx, OpLog&,
                                                               const DiffCalcVersionInfo&,
                                                               const OnNewContainer&) {
    return std::pair<InternalDiff, DiffMode>{InternalDiff::Unknown{}, DiffMode::checkout};
  }
  void finish_this_round() {}
};

}  // namespace dorv::internal
