// Checkout: the document state moved to another version of the history by
// the difference between the two versions, which the state records as
// events without delivering them; and the `detached` flag kept right.
#include <string>
#include <utility>

#include "dorv/base/trace_span.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/version/shrink_frontiers.h"

namespace dorv::internal {

namespace {

using common::DorvError;

// Whether every counter of `id`'s peer up to its own lies in the history.
bool in_history(const OpLog& oplog, common::ID id) {
  // The version vector holds the end of each peer's counters, so an end of 5 admits counter 4 but
  // not 5. An unknown peer counts as 0 and admits nothing.
  return id.counter >= 0 && id.counter < oplog.vv().get(id.peer).value_or(0);
}

}  // namespace

std::expected<void, DorvError> DorvDocInner::_checkout_without_emitting(const Frontiers& target,
                                                                        bool to_shrink_frontiers,
                                                                        bool to_commit_then_renew) {
  const base::TraceSpan span("_checkout_without_emitting", [&] {
    return "frontiers=" + to_debug_string(target) +
           " to_shrink_frontiers=" + (to_shrink_frontiers ? "true" : "false") +
           " to_commit_then_renew=" + (to_commit_then_renew ? "true" : "false");
  });
  // Built once, on the first call, and shared by later checkouts.
  static const common::InternalString origin("checkout");
  return _checkout_without_emitting_with_event(target, to_shrink_frontiers, origin,
                                               TriggerKind::checkout);
}

std::expected<void, DorvError> DorvDocInner::_checkout_without_emitting_with_event(
    const Frontiers& target, bool to_shrink_frontiers, const common::InternalString& origin,
    TriggerKind trigger) {
  // Uses the document's own long-lived calculator, unlike checkout_to_latest_for_import, which
  // brings its own.
  return checkout_on(*diff_calculator, target, to_shrink_frontiers, origin, trigger);
}

std::expected<void, DorvError> DorvDocInner::_checkout_to_latest_without_commit_with_event(
    bool label, const common::InternalString& origin, TriggerKind trigger) {
  const base::TraceSpan span("CheckoutToLatest", [&] {
    return "peer=" + std::to_string(peer_id()) + " label=" + (label ? "true" : "false");
  });
  return checkout_to_latest_on(*diff_calculator, origin, trigger);
}

std::expected<void, DorvError> DorvDocInner::checkout_to_latest_for_import(
    const common::InternalString& origin) {
  // A calculator made for this one call, with RetainMode::once, leaves the document's persistent
  // calculator unlocked and unchanged during an import.
  sync::DorvMutex<DiffCalculator> fresh(sync::LockKind::diff_calculator, RetainMode::once);
  return checkout_to_latest_on(fresh, origin, TriggerKind::import);
}

std::expected<void, DorvError> DorvDocInner::checkout_on(
    sync::DorvMutex<DiffCalculator>& calculator_mutex, const Frontiers& target,
    bool to_shrink_frontiers, const common::InternalString& origin, TriggerKind trigger) {
  DorvDocInner& doc = *this;
  // The caller must already hold the transaction slot, for instance through the guard that
  // commit_internal returns. The slot is not locked here, and without it the checkout ends before
  // anything is read or changed.
  if (!doc.txn->is_locked()) {
    return std::unexpected(
        DorvError::TransactionError{"checkout requires the transaction mutex to be held"});
  }
  // The guard is a temporary that ends with this statement, so the state is free again when it is
  // locked further down, after the oplog.
  const Frontiers shown = doc.state->lock()->frontiers();
  // Nothing has to move, but the oplog may have grown since, so the flag is worked out anew: it is
  // false only if the shown version is also the latest.
  if (shown == target) {
    const Frontiers latest = doc.oplog->lock()->frontiers();
    doc.detached.store(target != latest, std::memory_order_release);
    return {};
  }

  auto oplog = doc.oplog->lock();
  // A version older than the shallow root cannot be rebuilt from the history that is kept, so it
  // is refused before any further work.
  if (oplog->dag().is_before_shallow_root(target)) {
    return std::unexpected(DorvError::SwitchToVersionBeforeShallowRoot{});
  }
  Frontiers reduced = target;
  if (to_shrink_frontiers) {
    auto shrunk = shrink_frontiers(target, oplog->dag());
    if (!shrunk) {
      return std::unexpected(DorvError::FrontiersNotFound{shrunk.error()});
    }
    reduced = std::move(*shrunk);
  }
  // Shrinking can turn a differently written target into the version already shown, which is why
  // the comparison is made a second time.
  if (shown == reduced) {
    return {};
  }

  // From here the oplog, state and calculator are held together, taken in that order, so the
  // versions cannot change between the difference and its application. Code that needs several of
  // these locks should keep the same order.
  auto state = doc.state->lock();
  auto calculator = calculator_mutex.lock();
  // Each head is checked before the conversion to version vectors, so the error can name the exact
  // id that is absent.
  for (const common::ID& id : reduced.ids()) {
    if (!in_history(*oplog, id)) {
      return std::unexpected(DorvError::FrontiersNotFound{id});
    }
  }
  // The calculator takes both versions in two forms, as frontiers and as version vectors, so both
  // are converted before anything is changed.
  const std::optional<VersionVector> from_vv = oplog->dag().frontiers_to_vv(shown);
  if (!from_vv) {
    return std::unexpected(DorvError::NotFoundError{"Cannot find the current state version " +
                                                    to_debug_string(shown)});
  }
  const std::optional<VersionVector> to_vv = oplog->dag().frontiers_to_vv(reduced);
  if (!to_vv) {
    return std::unexpected(
        DorvError::NotFoundError{"Cannot find the specified version " + to_debug_string(reduced)});
  }
  // The flag is raised for every real move, even one to the latest version; checkout_to_latest_on
  // lowers it again afterwards.
  doc.detached.store(true, std::memory_order_release);
  auto computed = calculator->calc_diff_internal(*oplog, *from_vv, shown, *to_vv, reduced);
  if (!computed) {
    return std::unexpected(std::move(computed.error()));
  }
  const DiffMode mode = computed->mode;
  // The target frontiers are moved into the diff here, after the calculator has finished reading
  // them.
  return state->apply_diff(
      InternalDocDiff{origin, trigger, std::move(computed->diffs), std::move(reduced)}, mode);
}

std::expected<void, DorvError> DorvDocInner::checkout_to_latest_on(
    sync::DorvMutex<DiffCalculator>& calculator, const common::InternalString& origin,
    TriggerKind trigger) {
  // The oplog lock lasts only for this statement, because checkout_on takes it again. The heads
  // come straight from the oplog, so the call below does not ask for shrinking.
  const Frontiers latest = oplog->lock()->frontiers();
  if (auto r = checkout_on(calculator, latest, false, origin, trigger); !r) {
    return r;
  }
  emit_events();
  // With detached editing on, operations may have been made while detached, and the document takes
  // a new peer id before it counts as attached.
  if (config.detached_editing()->load(std::memory_order_acquire)) {
    renew_peer_id();
  }
  // Needed because checkout_on leaves the flag raised after a real move. It is reached only on
  // success; a failed checkout returns earlier.
  detached.store(false, std::memory_order_release);
  return {};
}

std::expected<void, DorvError> DorvDoc::_checkout_without_emitting(
    const Frontiers& target, bool to_shrink_frontiers, bool to_commit_then_renew) const {
  // The public methods from here on only forward to the inner document, so the rule about holding
  // the transaction slot applies to their callers too.
  return inner()->_checkout_without_emitting(target, to_shrink_frontiers, to_commit_then_renew);
}

std::expected<void, DorvError> DorvDoc::_checkout_without_emitting_with_event(
    const Frontiers& target, bool to_shrink_frontiers, const common::InternalString& origin,
    TriggerKind trigger) const {
  return inner()->_checkout_without_emitting_with_event(target, to_shrink_frontiers, origin,
                                                        trigger);
}

std::expected<void, DorvError> DorvDoc::_checkout_to_latest_without_commit_with_event(
    bool label, const common::InternalString& origin, TriggerKind trigger) const {
  return inner()->_checkout_to_latest_without_commit_with_event(label, origin, trigger);
}

}  // namespace dorv::internal
