// The bookkeeping of a sequence calculator's tracker kept between
// calculations.
#include "dorv/internal/diff_calc/kept_tracker.h"

#include "calc_util.h"

namespace dorv::internal {

using diff_calc_detail::vv_union;
using diff_calc_detail::vv_within;

KeptTracker::KeptTracker()
    : tracker_(std::make_unique<tracker::Tracker>(tracker::Tracker::new_with_unknown())) {}

bool KeptTracker::start_replay(const VersionVector& base) {
  due_ = &base;
  if (vv_within(start_, base) && vv_within(base, covered_))
    return false;
  tracker_ = std::make_unique<tracker::Tracker>(tracker::Tracker::new_with_unknown());
  start_ = base;
  covered_ = base;
  beside_start_ = false;
  return true;
}

bool KeptTracker::prepare(const RichOp& op, const VersionVector* vv) {
  const std::int64_t end = std::int64_t{op.raw_op().counter} + static_cast<std::int64_t>(op.end());
  if (end <= tracker_->applied_vv().get_clamped(op.peer())) {
    if (vv)
      due_ = vv;
    return false;
  }
  if (const VersionVector* at = vv ? vv : due_) {
    // An operation that did not see all of the start cannot be placed
    // against the placeholder as its author placed it against that content.
    if (!vv_within(start_, *at))
      beside_start_ = true;
    tracker_->_checkout(*at, false);
  }
  due_ = nullptr;
  return true;
}

void KeptTracker::replayed_to(const VersionVector& from, const VersionVector& to) {
  covered_ = vv_union(covered_, vv_union(from, to));
  due_ = nullptr;
}

bool KeptTracker::answers(const VersionVector& from, const VersionVector& to) const {
  return !beside_start_ && vv_within(start_, from) && vv_within(start_, to) &&
         vv_within(from, covered_) && vv_within(to, covered_);
}

bool KeptTracker::holds(const VersionVector& base, const VersionVector& merged) const {
  // Every operation up to `covered` went through an earlier replay.
  return !beside_start_ && vv_within(start_, base) && vv_within(base, covered_) &&
         vv_within(merged, covered_);
}

void KeptTracker::replace(std::unique_ptr<tracker::Tracker> rebuilt, const VersionVector& covered) {
  tracker_ = std::move(rebuilt);
  start_ = VersionVector();
  covered_ = covered;
  beside_start_ = false;
  due_ = nullptr;
}

}  // namespace dorv::internal
