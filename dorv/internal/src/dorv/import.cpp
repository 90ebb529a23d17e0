// The document's import: the transaction barrier around it, and the routes a
// blob takes by its mode and by what the document holds.
//
// Every route that changes the history runs under a rollback record of the
// history and the arena, so whatever refuses the import after decoding (the
// history's own checks, the difference calculation, the state) leaves the
// document exactly as it was. The state records no events; the event step
// after each route hands on whatever there is.
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/base/trace_span.h"
#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/dorv/import_roots.h"
#include "dorv/internal/encoding/import_changes.h"

namespace dorv::internal {

using common::DorvError;
using encoding::EncodeMode;
using encoding::ImportStatus;

namespace {

using ImportResult = std::expected<ImportStatus, DorvError>;

std::unexpected<DorvError> outdated_dependencies() {
  return std::unexpected(DorvError(DorvError::ImportUpdatesThatDependsOnOutdatedVersion{}));
}

ImportStatus status_of(encoding::ApplyDecodedChangesResult& result) {
  return ImportStatus{std::move(result.imported), std::move(result.pending)};
}

// Whether the history's version is exactly the old one joined with the
// batch's own version.
bool is_old_joined_with_batch(const VersionVector& before, const VersionVector& now,
                              const VersionVector& batch) {
  for (const auto& [peer, end] : batch) {
    if (now.get(peer).value_or(0) != end) {
      return false;
    }
  }
  for (const auto& [peer, end] : now) {
    if (end != std::max(before.get(peer).value_or(0), batch.get(peer).value_or(0))) {
      return false;
    }
  }
  return true;
}

// Drops the batch when one of its root maps has a state already.
void keep_batch_only_for_new_roots(DorvDocInner& doc, std::optional<RootMapBatch>& batch) {
  if (!batch) {
    return;
  }
  auto state = doc.state->lock();
  for (const common::InternalString& name : batch->names) {
    const auto held = state->store().inner().contains_id(
        common::ContainerID::new_root(name.as_str(), common::ContainerType::map()));
    if (!held || *held) {
      batch.reset();
      return;
    }
  }
}

// The update route, with the history locked: decode, hand over, compute and
// apply the difference.
ImportResult import_changes_and_apply_delta_to_state_if_needed(
    DorvDocInner& doc, OpLog& oplog, const encoding::BlobHeaderAndBody& blob,
    const common::InternalString& origin) {
  const base::TraceSpan span("import_changes_and_apply_delta_to_state_if_needed");
  const ArenaCheckpoint checkpoint = doc.arena.checkpoint_for_rollback();
  auto decoded = encoding::decode_oplog_changes(oplog, blob);
  if (!decoded) {
    doc.arena.rollback(checkpoint);
    return std::unexpected(std::move(decoded.error()));
  }
  std::vector<Change> changes = std::move(*decoded);
  auto preflight = oplog.preflight_import_changes(changes);
  if (!preflight) {
    doc.arena.rollback(checkpoint);
    return std::unexpected(std::move(preflight.error()));
  }
  const bool detached = doc.detached.load(std::memory_order_acquire);
  if (preflight->before_shallow_root && (detached || !preflight->applicable)) {
    doc.arena.rollback(checkpoint);
    return outdated_dependencies();
  }

  // Always, not only when list or tree operations are involved: a refusal
  // at any later step must leave nothing behind.
  oplog.begin_import_rollback_with_arena(checkpoint);
  const auto refuse = [&](DorvError error) -> ImportResult {
    oplog.rollback_import();
    return std::unexpected(std::move(error));
  };

  if (detached) {
    auto applied = encoding::apply_decoded_changes_to_oplog(oplog, std::move(changes));
    if (!applied) {
      return refuse(std::move(applied.error()));
    }
    oplog.commit_import_rollback();
    if (applied->before_shallow_root) {
      return outdated_dependencies();
    }
    return status_of(*applied);
  }

  if (!preflight->applicable) {
    const std::vector<common::ContainerID> roots =
        pending_root_containers_to_materialize(oplog, changes);
    auto applied = encoding::apply_decoded_changes_to_oplog(oplog, std::move(changes));
    if (!applied) {
      return refuse(std::move(applied.error()));
    }
    oplog.commit_import_rollback();
    if (applied->before_shallow_root) {
      return outdated_dependencies();
    }
    if (!roots.empty()) {
      auto state = doc.state->lock();
      for (const common::ContainerID& id : roots) {
        if (auto ensured = state->store().ensure_container(id); !ensured) {
          // The history keeps the waiting changes; their containers get a
          // state when the changes are applied.
          break;
        }
      }
    }
    return status_of(*applied);
  }

  const VersionVector vv_before = oplog.vv();
  const Frontiers frontiers_before = oplog.frontiers();
  std::optional<RootMapBatch> batch = isolated_scalar_root_batch(oplog, changes);
  keep_batch_only_for_new_roots(doc, batch);
  auto applied = encoding::apply_decoded_changes_to_oplog(oplog, std::move(changes));
  if (!applied) {
    return refuse(std::move(applied.error()));
  }
  if (oplog.vv() != vv_before) {
    DiffCalculator calc(RetainMode::once);
    CalcResult<CalcDiffOutput> computed;
    if (batch && is_old_joined_with_batch(vv_before, oplog.vv(), batch->vv)) {
      computed = calc.calc_diff_internal(oplog, VersionVector(), Frontiers(), batch->vv,
                                         oplog.dag().vv_to_frontiers(batch->vv));
      if (computed) {
        computed->mode = DiffMode::import;
      }
    } else {
      computed = calc.calc_diff_internal(oplog, vv_before, frontiers_before, oplog.vv(),
                                         oplog.frontiers());
    }
    if (!computed) {
      return refuse(std::move(computed.error()));
    }
    auto accepted = doc.state->lock()->apply_diff(
        InternalDocDiff{origin, TriggerKind::import, std::move(computed->diffs),
                        Frontiers(oplog.frontiers())},
        computed->mode);
    if (!accepted) {
      return refuse(std::move(accepted.error()));
    }
  }
  oplog.commit_import_rollback();
  if (applied->before_shallow_root) {
    return outdated_dependencies();
  }
  return status_of(*applied);
}

// Modes 1 and 2 outside the snapshot route: refused by the decoder, under a
// rollback record so that nothing stays.
ImportResult update_oplog_and_apply_delta_to_state_if_needed(
    DorvDocInner& doc, const encoding::BlobHeaderAndBody& blob) {
  const base::TraceSpan span("update_oplog_and_apply_delta_to_state_if_needed");
  auto oplog = doc.oplog->lock();
  oplog->begin_import_rollback_with_arena(doc.arena.checkpoint_for_rollback());
  auto imported = encoding::decode_oplog(*oplog, blob);
  if (!imported) {
    oplog->rollback_import();
    return imported;
  }
  oplog->commit_import_rollback();
  return imported;
}

// The snapshot route is open to an attached document without history,
// values, strings or container state. Takes the history, then the state.
bool takes_snapshot_route(DorvDocInner& doc) {
  auto oplog = doc.oplog->lock();
  if (doc.detached.load(std::memory_order_acquire) || !oplog->vv().empty() ||
      !doc.arena.can_import_snapshot()) {
    return false;
  }
  return doc.state->lock()->can_import_snapshot();
}

}  // namespace

TxnGuard DorvDocInner::enter_barrier(std::optional<CommitOptions>& next_options) {
  CommitOutcome outcome = commit_internal(CommitOptions(), true);
  if (!outcome.guard) {
    base::panic("the transaction slot is not held after the barrier's commit");
  }
  next_options = std::move(outcome.next_options);
  return std::move(*outcome.guard);
}

void DorvDocInner::leave_barrier(TxnGuard slot, std::optional<CommitOptions> next_options) {
  { TxnGuard released = std::move(slot); }
  renew_txn_if_auto_commit(std::move(next_options));
}

std::expected<ImportStatus, DorvError> DorvDocInner::import_with(
    bytes::ByteView blob, const common::InternalString& origin) {
  return with_barrier([&] { return _import_with(blob, origin); });
}

std::expected<ImportStatus, DorvError> DorvDocInner::_import_with(
    bytes::ByteView blob, const common::InternalString& origin) {
  const base::TraceSpan span("_import_with");
  auto parsed = encoding::parse_header_and_body(blob, true);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  // A shared slice views at most 2^32 - 1 bytes.
  if (parsed->body.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(DorvError(DorvError::DecodeError{"Invalid import data"}));
  }
  // With auto-commit off a transaction may be open in the slot: the state
  // then refuses every difference, so no mode is imported while it is.
  if (state->lock()->is_in_txn()) {
    return std::unexpected(DorvError(DorvError::ImportWhenInTxn{}));
  }
  ImportResult result;
  switch (parsed->mode) {
    case EncodeMode::FastSnapshot:
    case EncodeMode::OutdatedSnapshot:
      if (takes_snapshot_route(*this)) {
        result = encoding::decode_snapshot(*this, parsed->mode, parsed->body, origin);
      } else if (parsed->mode == EncodeMode::FastSnapshot) {
        auto oplog_guard = oplog->lock();
        result =
            import_changes_and_apply_delta_to_state_if_needed(*this, *oplog_guard, *parsed, origin);
      } else {
        result = update_oplog_and_apply_delta_to_state_if_needed(*this, *parsed);
      }
      break;
    case EncodeMode::FastUpdates: {
      auto oplog_guard = oplog->lock();
      result =
          import_changes_and_apply_delta_to_state_if_needed(*this, *oplog_guard, *parsed, origin);
      break;
    }
    case EncodeMode::OutdatedRle: {
      const base::TraceSpan updates("Import updates ",
                                    [&] { return "peer=" + std::to_string(peer_id()); });
      result = update_oplog_and_apply_delta_to_state_if_needed(*this, *parsed);
      break;
    }
    case EncodeMode::Auto:
      base::panic("internal error: entered unreachable code");
  }
  emit_events();
  return result;
}

}  // namespace dorv::internal
