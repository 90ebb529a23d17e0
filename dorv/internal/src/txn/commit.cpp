// The commit of a transaction into one change of the history.
#include <chrono>
#include <string>
#include <utility>

#include "dorv/base/panic.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/txn/change_modifier.h"
#include "dorv/internal/txn/hint_diffs.h"
#include "dorv/internal/txn/transaction.h"

namespace dorv::internal {

// Returns nothing when the transaction was already finished, its document is gone or the commit
// succeeded. An empty transaction returns its options instead, so the caller can carry them over.
// An error means the held change was gone when it was to be inserted.
std::expected<std::optional<CommitOptions>, common::DorvError> Transaction::_commit() {
  if (finished_) {
    return std::nullopt;
  }
  std::shared_ptr<DorvDocInner> doc = doc_.lock();
  if (!doc) {
    return std::nullopt;
  }
  // Set before the work starts, so the destructor does not commit a second time, even when a later
  // step returns an error.
  finished_ = true;

  // Without operations no change is made and no subscriber is called, but the state must still
  // leave its transaction.
  if (local_ops_.empty()) {
    doc->state->lock()->end_txn();
    CommitOptions options;
    if (!origin_.empty()) {
      options = options.origin(origin_.as_str());
    }
    if (msg_) {
      options = options.commit_msg(*msg_);
    }
    options.timestamp = timestamp_;
    options.immediate_renew = true;
    return options;
  }

  OpVec ops = std::exchange(local_ops_, OpVec());
  Frontiers deps = std::exchange(frontiers_, Frontiers());
  CommitMessage msg = std::exchange(msg_, nullptr);

  std::optional<std::int64_t> explicit_timestamp = timestamp_;
  bool record_timestamp = false;
  if (!explicit_timestamp) {
    // The document's setting is read only when no timestamp was given, since an explicit one wins
    // in commit_timestamp.
    record_timestamp =
        doc->oplog->lock()->configure().record_timestamp()->load(std::memory_order_acquire);
  }
  const std::int64_t timestamp = commit_timestamp(
      explicit_timestamp, record_timestamp, std::chrono::system_clock::now(), latest_timestamp_);

  Change change{std::move(ops), std::move(deps), {peer_, start_counter_},
                start_lamport_, timestamp,       std::move(msg)};
  ChangeMeta meta = ChangeMeta::from_change(change);
  // The change waits in the oplog while the pre-commit subscribers run. The lock lasts for this
  // statement only, so this function holds neither the oplog nor the state during the callbacks.
  doc->oplog->lock()->held_change() = std::move(change);

  // Shared with the subscribers through the payload. What they set on it is applied to the held
  // change by modify_change below, before the change enters the history.
  auto modifier = std::make_shared<ChangeModifier>();
  doc->pre_commit_subs.emit(
      NoKey{}, PreCommitCallbackPayload{std::move(meta), std::string(origin_.as_str()), modifier});

  {
    // The oplog is locked before the state, the same order as in new_with_origin and
    // apply_local_op. A different order here could deadlock with them.
    auto oplog = doc->oplog->lock();
    auto state = doc->state->lock();
    std::optional<Change> held = std::exchange(oplog->held_change(), std::nullopt);
    if (!held) {
      state->end_txn();
      return std::unexpected(
          common::DorvError(common::DorvError::Unknown{common::format_internal_error_message(
              "missing uncommitted change while committing transaction")}));
    }
    modifier->modify_change(*held);
    // Hints become diffs only for a state that records events; otherwise
    // they go with the transaction. The document state records none
    // (DocState::is_recording), so no local commit makes an event.
    std::optional<std::vector<TxnContainerDiff>> diffs;
    if (state->is_recording()) {
      diffs = hints_to_diffs(held->ops, std::exchange(event_hints_, EventHints()), held->lamport,
                             peer_, doc->arena);
    }
    // Read before the change is moved into the oplog, because the state needs it as its new
    // frontier.
    const common::ID last = held->id_last();
    oplog->insert_new_change(std::move(*held), true);
    std::optional<InternalDocDiff> doc_diff;
    if (diffs) {
      doc_diff = local_doc_diff(std::move(*diffs), origin_, oplog->frontiers());
    }
    state->commit_txn(Frontiers(last), std::move(doc_diff));
  }

  // Runs after both locks are released, as the callback is handed the state and the oplog
  // themselves. Taking it out of the member means it runs at most once.
  if (std::optional<OnCommitCallback> on_commit = take_on_commit()) {
    if (doc->txn->is_locked()) {
      base::panic("assertion failed: !doc.txn.is_locked()");
    }
    (*on_commit)(*doc->state, *doc->oplog, IdSpan{peer_, start_counter_, next_counter_});
  }
  return std::nullopt;
}

}  // namespace dorv::internal
