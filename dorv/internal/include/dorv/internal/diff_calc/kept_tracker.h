// `KeptTracker`: a sequence calculator's tracker with what it can answer.
//
// The tracker holds, at their places, every operation of its container that
// `covered` holds and `start` (the version its placeholder stands for) does
// not. Each calculation replays from a base inside that range up to both of
// its versions, so the range only grows until the tracker starts over, and a
// difference between any two versions inside it is read from the tracker as
// it is, forwards, backwards or sideways, without a replay from the empty
// version.
//
// An operation concurrent with part of the start version was placed against
// the placeholder, not against the content it saw: such a tracker answers
// nothing until it is rebuilt.
//
// Operations the tracker applied in an earlier calculation are not applied
// again: they are already in place, and the difference's own checkouts show
// them or hide them in one batch. The version the tracker must show before
// the next operation it does apply is remembered until then.
#pragma once

#include <memory>

#include "dorv/internal/container/richtext/tracker/tracker.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {

class KeptTracker {
 public:
  KeptTracker();

  tracker::Tracker& get() { return *tracker_; }
  const tracker::Tracker& get() const { return *tracker_; }
  const VersionVector& start_vv() const { return start_; }

  // Readies the tracker for a replay from `base`: kept when it holds
  // everything from its start up to `base`, else a fresh one that starts
  // there. Answers whether it started over.
  bool start_replay(const VersionVector& base);
  // Whether `op` must be applied. One the tracker holds is passed over and
  // its version `vv` (when given) is remembered for the next one; one that
  // must be applied finds the tracker at its version.
  bool prepare(const RichOp& op, const VersionVector* vv);
  // The replay reached both versions; no version is remembered any longer.
  void replayed_to(const VersionVector& from, const VersionVector& to);
  // Both versions show in the tracker as they are.
  bool answers(const VersionVector& from, const VersionVector& to) const;
  // A replay from `base` up to `merged` would keep the tracker, apply none
  // of its operations and leave it answering every pair of versions in
  // that range.
  bool holds(const VersionVector& base, const VersionVector& merged) const;
  // A tracker rebuilt from the empty version up to `covered`.
  void replace(std::unique_ptr<tracker::Tracker> rebuilt, const VersionVector& covered);

 private:
  std::unique_ptr<tracker::Tracker> tracker_;
  VersionVector start_;
  VersionVector covered_;
  // The version to check out before the next applied operation: the replay
  // base, or the version of a passed-over operation whose change goes on
  // (the driver's vector of the change, alive while its operations are
  // fed).
  const VersionVector* due_ = nullptr;
  // An applied operation's version lacks part of `start`: only a tracker
  // rebuilt from the empty version answers then.
  bool beside_start_ = false;
};

}  // namespace dorv::internal
