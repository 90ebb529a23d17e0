/*
 * Moves the document's state to another version of its history by computing the difference between
 * the two versions and applying it. The target is checked against the history before the state is
 * changed, and the history is locked before the state, with both held until the end. `detached` is
 * updated only on success and says whether the new version differs from the history's latest.
 */
#include "state_checkout.h"

#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/dorv/doc.h"

namespace dorv::internal::fast_snapshot {

using common::DorvError;

std::expected<void, DorvError> checkout_state_quietly(DorvDocInner& doc, const Frontiers& target,
                                                      const common::InternalString& origin,
                                                      TriggerKind trigger) {
  auto oplog = doc.oplog->lock();
  if (oplog->dag().is_before_shallow_root(target)) {
    return std::unexpected(DorvError(DorvError::SwitchToVersionBeforeShallowRoot{}));
  }
  auto state = doc.state->lock();
  const Frontiers current = state->frontiers();
  if (current == target) {
    // Nothing to apply, but the flag is still refreshed, as the history may have grown past this
    // version.
    doc.detached.store(target != oplog->frontiers(), std::memory_order_release);
    return {};
  }
  std::optional<common::ID> outside;
  target.for_each([&](common::ID id) {
    // A version entry is one past the last counter: with an entry of 10, counter 9 is known and 10
    // is not. An unknown peer counts as 0, so none of its ids pass.
    if (!outside && (id.counter < 0 || id.counter >= oplog->vv().get(id.peer).value_or(0))) {
      outside = id;
    }
  });
  if (outside) {
    return std::unexpected(DorvError(DorvError::FrontiersNotFound{*outside}));
  }
  const auto from_vv = oplog->dag().frontiers_to_vv(current);
  if (!from_vv) {
    return std::unexpected(DorvError(DorvError::NotFoundError{
        "Cannot find the current state version " + to_debug_string(current)}));
  }
  const auto to_vv = oplog->dag().frontiers_to_vv(target);
  if (!to_vv) {
    return std::unexpected(DorvError(
        DorvError::NotFoundError{"Cannot find the specified version " + to_debug_string(target)}));
  }
  DiffCalculator calc(RetainMode::once);
  auto computed = calc.calc_diff_internal(*oplog, *from_vv, current, *to_vv, target);
  if (!computed) {
    return std::unexpected(std::move(computed.error()));
  }
  auto applied = state->apply_diff(
      InternalDocDiff{origin, trigger, std::move(computed->diffs), Frontiers(target)},
      computed->mode);
  if (!applied) {
    return applied;
  }
  doc.detached.store(target != oplog->frontiers(), std::memory_order_release);
  return {};
}

}  // namespace dorv::internal::fast_snapshot
