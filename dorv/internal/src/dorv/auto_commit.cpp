// The transaction slot: opening transactions, auto-commit, and the
// document-level commit with its on-commit work.
#include <string>
#include <utility>

#include "dorv/base/panic.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/encoding/blob_header.h"
#include "dorv/internal/encoding/fast_updates.h"

namespace dorv::internal {

namespace {

constexpr const char* kReadonlyDetached =
    "DorvDoc is in readonly detached mode. To make it writable in detached mode, call "
    "`set_detached_editing(true)`.";

// The options without their origin.
CommitOptions without_origin(const CommitOptions& options) {
  // The fields are copied one by one into fresh options, so the origin is left behind. A field
  // added to CommitOptions has to be copied here too, or it is lost on renewal.
  CommitOptions out;
  out.timestamp = options.timestamp;
  out.immediate_renew = options.immediate_renew;
  if (options.commit_msg()) {
    out = out.commit_msg(*options.commit_msg());
  }
  return out;
}

// After a commit: the events the state recorded reach the observer, and
// local-update subscribers receive the committed span as an update blob.
OnCommitCallback on_commit_work(std::shared_ptr<Observer> observer,
                                std::weak_ptr<DorvDocInner> doc) {
  // The document is held weakly because this callback is stored in a transaction, which sits in
  // the document's own slot; a strong pointer would form a cycle and keep the document alive.
  return [observer = std::move(observer), doc = std::move(doc)](
             sync::DorvMutex<state::DocState>& state, sync::DorvMutex<OpLog>& oplog,
             const IdSpan& span) {
    std::vector<DocDiff> events;
    {
      auto locked = state.lock();
      if (locked->is_recording()) {
        locked->convert_current_batch_diff_into_event();
      }
    }
    for (DocDiff& event : events) {
      observer->emit(std::move(event));
    }
    const std::shared_ptr<DorvDocInner> inner = doc.lock();
    // Encoding is skipped when the commit added no operations, the document is already gone, or
    // nobody listens.
    if (span.empty() || !inner || inner->local_update_subs.is_empty()) {
      return;
    }
    std::vector<std::uint8_t> blob;
    {
      auto locked = oplog.lock();
      // The order matters: the header opens the blob, the updates are appended to it, and the
      // checksum is filled in once the bytes are complete. The oplog lock ends with this block, so
      // subscribers run without it.
      encoding::write_header(blob, encoding::EncodeMode::FastUpdates);
      const common::IdSpan committed{span.peer, common::CounterSpan{span.start, span.end}};
      fast_snapshot::encode_updates_in_range(*locked, {&committed, 1}, blob);
      encoding::fill_checksum(blob);
    }
    inner->local_update_subs.emit(NoKey{}, std::move(blob));
  };
}

}  // namespace

std::expected<Transaction, common::DorvError> DorvDocInner::txn_with_origin(
    std::string_view origin) {
  if (!can_edit()) {
    return std::unexpected(
        common::DorvError(common::DorvError::TransactionError{kReadonlyDetached}));
  }
  // shared_from_this needs a document already owned by a shared_ptr, as create provides. The slot
  // is not touched here; callers hold its lock and store the result themselves.
  auto txn_or = Transaction::new_with_origin(shared_from_this(), common::InternalString(origin));
  if (!txn_or) {
    return txn_or;
  }
  txn_or->set_on_commit(on_commit_work(observer, weak_from_this()));
  return txn_or;
}

void DorvDocInner::start_auto_commit() {
  // The flag is set even when the document cannot be edited now, so that renew_txn_if_auto_commit
  // can open the transaction once editing is possible.
  auto_commit.store(true, std::memory_order_seq_cst);
  auto slot = txn->lock();
  if (slot->has_value() || !can_edit()) {
    return;
  }
  auto opened = txn_with_origin("");
  if (!opened) {
    base::panic("auto-commit should be able to create a transaction");
  }
  slot->emplace(std::move(*opened));
}

void DorvDocInner::renew_txn_if_auto_commit(std::optional<CommitOptions> options) {
  if (!auto_commit.load(std::memory_order_acquire) || !can_edit()) {
    return;
  }
  auto slot = txn->lock();
  // An open transaction is left as it is, and the options passed in are not applied to it.
  if (slot->has_value()) {
    return;
  }
  auto opened = txn_with_origin("");
  if (!opened) {
    base::panic("auto-commit should be able to renew a transaction");
  }
  if (options) {
    opened->set_options(*options);
  }
  slot->emplace(std::move(*opened));
}

// With auto-commit on, a returned guard means the slot is empty and stays so while the caller
// holds it. After a commit with immediate_renew the guard is absent, because the slot is free for
// use again. With auto-commit off, nothing is committed and the slot may still hold a transaction.
CommitOutcome DorvDocInner::commit_internal(const CommitOptions& options, bool keep_empty_options) {
  if (!auto_commit.load(std::memory_order_acquire)) {
    return {std::nullopt, txn->lock()};
  }
  while (true) {
    bool first_commit = false;
    {
      TxnGuard slot = txn->lock();
      if (!slot->has_value()) {
        return {std::nullopt, std::move(slot)};
      }
      // The mark is cleared under the lock so that it is announced once, and the guard ends with
      // this block so that subscribers run without holding the slot.
      first_commit = (*slot)->first_commit_from_peer();
      if (first_commit) {
        (*slot)->clear_first_commit_from_peer();
      }
    }
    if (first_commit) {
      first_commit_from_peer_subs.emit(NoKey{}, FirstCommitFromPeerPayload{peer_id()});
    }

    TxnGuard slot = txn->lock();
    // Moving out of an optional leaves it engaged, so the slot is also set to nullopt. It can
    // already be empty here, since the lock was released while the first-commit subscribers ran.
    std::optional<Transaction> taken = std::move(*slot);
    *slot = std::nullopt;
    if (!taken) {
      return {std::nullopt, std::move(slot)};
    }
    if (options.origin()) {
      taken->set_origin(*options.origin());
    }
    if (options.timestamp) {
      taken->set_timestamp(options.timestamp);
    }
    if (options.commit_msg()) {
      taken->set_msg(options.commit_msg());
    }
    // The callback and the span are read before the commit, while the transaction still exists.
    // The span ends at the next counter: start 10 and next 13 cover counters 10, 11 and 12.
    std::optional<OnCommitCallback> on_commit = taken->take_on_commit();
    const IdSpan span{taken->peer(), taken->start_counter(), taken->next_counter()};
    auto committed = taken->_commit();
    if (!committed) {
      base::panic("commit failed: " + committed.error().message());
    }
    taken.reset();
    std::optional<CommitOptions> next = std::move(*committed);
    // An origin given for this commit belongs to it alone, so it is removed from the options
    // handed back before they can reach the next transaction.
    if (next && options.origin()) {
      next = without_origin(*next);
    }
    if (!keep_empty_options) {
      next.reset();
    }

    // The new transaction is stored while the slot is still locked, so no other thread can put one
    // there first.
    if (options.immediate_renew && can_edit()) {
      auto opened = txn_with_origin("");
      if (!opened) {
        base::panic("auto-commit should be able to renew a transaction");
      }
      if (next) {
        opened->set_options(*next);
      }
      slot->emplace(std::move(*opened));
    }

    if (!on_commit) {
      if (options.immediate_renew) {
        return {std::move(next), std::nullopt};
      }
      return {std::move(next), std::move(slot)};
    }
    { TxnGuard released = std::move(slot); }
    (*on_commit)(*state, *oplog, span);
    // The slot was released before the callback ran, which lets subscribers use the document and
    // lets this line take the lock again.
    TxnGuard again = txn->lock();
    if (options.immediate_renew) {
      return {std::move(next), std::nullopt};
    }
    if (again->has_value()) {
      // Another thread opened a transaction meanwhile: it is committed too.
      continue;
    }
    return {std::move(next), std::move(again)};
  }
}

}  // namespace dorv::internal
