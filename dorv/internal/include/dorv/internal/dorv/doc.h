// `DorvDoc`: the handle through which everything outside the engine works
// with one document. Copies of the handle share the document's inner record,
// `DorvDocInner`: its history, state, arena, settings, event observer, diff
// calculator, transaction slot, four subscriber sets and two mode flags.
// Releasing the last handle commits the open auto-commit transaction, so no
// local edit is lost when a document is dropped without a commit.
//
// Locks: the transaction slot, then the history (`oplog`), then the state,
// then the diff calculator, never the other way round; after them only the
// short-lived leaf locks (the arena's tables, the key-value store, the
// subscriber sets, the change modifier), none of which is held while a named
// mutex is taken. Subscriber callbacks run without the history and state
// locks, except the peer-id subscribers of a peer change made with no open
// transaction.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/configure/commit_options.h"
#include "dorv/internal/configure/configure.h"
#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/encoding/decode_blob.h"
#include "dorv/internal/encoding/export_mode.h"
#include "dorv/internal/event/doc_diff.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/oplog/oplog.h"
#include "dorv/internal/state/doc_state.h"
#include "dorv/internal/subscription/observer.h"
#include "dorv/internal/sync/dorv_mutex.h"
#include "dorv/internal/txn/change_modifier.h"
#include "dorv/internal/txn/transaction.h"
#include "dorv/internal/utils/subscriber_set_with_queue.h"

namespace dorv::internal {

// The one key of the document's queued subscriber sets.
using NoKey = std::monostate;

using LocalUpdateCallback = std::function<bool(const std::vector<std::uint8_t>&)>;
using PeerIdChangeCallback = std::function<bool(const common::ID&)>;
using FirstCommitFromPeerCallback = std::function<bool(const FirstCommitFromPeerPayload&)>;
using PreCommitCallback = std::function<bool(const PreCommitCallbackPayload&)>;

using LocalUpdateSubs =
    SubscriberSetWithQueue<NoKey, std::vector<std::uint8_t>, LocalUpdateCallback>;
using PeerIdChangeSubs = SubscriberSetWithQueue<NoKey, common::ID, PeerIdChangeCallback>;
using FirstCommitFromPeerSubs =
    SubscriberSetWithQueue<NoKey, FirstCommitFromPeerPayload, FirstCommitFromPeerCallback>;
using PreCommitSubs = SubscriberSetWithQueue<NoKey, PreCommitCallbackPayload, PreCommitCallback>;

using TxnSlot = sync::DorvMutex<std::optional<Transaction>>;
using TxnGuard = sync::DorvMutexGuard<std::optional<Transaction>>;

// What the document-level commit answers: the options for the next
// transaction (only after an empty one, when asked to keep them) and the
// transaction slot's guard while the slot is still locked for the caller.
struct CommitOutcome {
  std::optional<CommitOptions> next_options;
  std::optional<TxnGuard> guard;
};

struct DorvDocInner : std::enable_shared_from_this<DorvDocInner> {
  // A new document's record: the parts built in this order (arena,
  // settings, history, transaction slot, peer, state, observer, diff
  // calculator, subscriber sets), and the state's reference back to the
  // record.
  static std::shared_ptr<DorvDocInner> create();
  DorvDocInner(SharedArena arena, Configure config, std::shared_ptr<sync::DorvMutex<OpLog>> oplog,
               std::shared_ptr<TxnSlot> txn,
               std::shared_ptr<sync::DorvMutex<state::DocState>> state,
               std::shared_ptr<Observer> observer,
               std::shared_ptr<sync::DorvMutex<DiffCalculator>> diff_calculator);
  DorvDocInner(const DorvDocInner&) = delete;
  DorvDocInner& operator=(const DorvDocInner&) = delete;
  // Releases the parts in the order of their declaration.
  ~DorvDocInner();

  std::shared_ptr<sync::DorvMutex<OpLog>> oplog;
  std::shared_ptr<sync::DorvMutex<state::DocState>> state;
  SharedArena arena;
  Configure config;
  // The history's count of visible operations; each local operation adds
  // its length.
  std::shared_ptr<std::atomic<std::size_t>> visible_op_count;
  std::shared_ptr<Observer> observer;
  // The calculator checkouts compute their differences with; it keeps its
  // per-container calculators from one checkout to the next.
  std::shared_ptr<sync::DorvMutex<DiffCalculator>> diff_calculator;
  std::shared_ptr<TxnSlot> txn;
  LocalUpdateSubs local_update_subs;
  PeerIdChangeSubs peer_id_change_subs;
  FirstCommitFromPeerSubs first_commit_from_peer_subs;
  PreCommitSubs pre_commit_subs;
  std::atomic<bool> auto_commit{false};
  // The state shows an older version than the history's latest.
  std::atomic<bool> detached{false};

  // Not detached, or detached editing is on.
  bool can_edit() const;
  // The document's current peer, read under the state lock.
  common::PeerID peer_id() const;

  // Delivers the events the state recorded.
  void emit_events();
  // Takes the recorded events out without delivering them.
  std::vector<DocDiff> drop_pending_events();

  // A transaction with its on-commit work; the caller holds the slot.
  std::expected<Transaction, common::DorvError> txn_with_origin(std::string_view origin);
  void start_auto_commit();
  void renew_txn_if_auto_commit(std::optional<CommitOptions> options);
  CommitOutcome commit_internal(const CommitOptions& options, bool keep_empty_options);
  std::expected<void, common::DorvError> set_peer_id(common::PeerID peer);
  void renew_peer_id();

  // Runs `operation` between two transactions: the open one is committed,
  // the transaction slot stays locked while the operation runs, and in
  // auto-commit mode the next transaction opens afterwards (also after a
  // failure). The operation's answer is passed through.
  template <class Operation>
  auto with_barrier(Operation&& operation);
  // The two halves of the barrier: the commit that leaves the slot locked,
  // and the release with the renewal.
  TxnGuard enter_barrier(std::optional<CommitOptions>& next_options);
  void leave_barrier(TxnGuard slot, std::optional<CommitOptions> next_options);

  // Imports a blob another document exported (import.cpp): a snapshot into
  // an empty document, anything else as changes merged into the history;
  // changes missing a dependency wait until it arrives. A refused import
  // leaves history, state and arena as they were.
  std::expected<encoding::ImportStatus, common::DorvError> import_with(
      bytes::ByteView blob, const common::InternalString& origin);
  // The import itself; the caller holds the transaction slot.
  std::expected<encoding::ImportStatus, common::DorvError> _import_with(
      bytes::ByteView blob, const common::InternalString& origin);
  // The document as a blob of the mode (export.cpp). Named so because
  // `export` is a keyword.
  std::expected<std::vector<std::uint8_t>, common::DorvEncodeError> export_blob(
      const encoding::ExportMode& mode);

  // The document's checkouts (checkout.cpp), which the handle's forward to
  // and the exports and the snapshot import call. Each moves the state by
  // the difference between two versions and records it as events without
  // delivering them; the caller holds the transaction slot. The checkout to
  // the latest version delivers the events and clears `detached`.
  // Checkouts compute on the shared calculator; the snapshot import's
  // checkout on a fresh one of its own, as every import does.
  // `to_commit_then_renew` and `label` are only recorded in the checkouts'
  // trace spans.
  std::expected<void, common::DorvError> _checkout_without_emitting(const Frontiers& target,
                                                                    bool to_shrink_frontiers,
                                                                    bool to_commit_then_renew);
  std::expected<void, common::DorvError> _checkout_without_emitting_with_event(
      const Frontiers& target, bool to_shrink_frontiers, const common::InternalString& origin,
      TriggerKind trigger);
  std::expected<void, common::DorvError> _checkout_to_latest_without_commit_with_event(
      bool label, const common::InternalString& origin, TriggerKind trigger);
  std::expected<void, common::DorvError> checkout_to_latest_for_import(
      const common::InternalString& origin);

 private:
  // The steps of every checkout, on `calculator`.
  std::expected<void, common::DorvError> checkout_on(sync::DorvMutex<DiffCalculator>& calculator,
                                                     const Frontiers& target,
                                                     bool to_shrink_frontiers,
                                                     const common::InternalString& origin,
                                                     TriggerKind trigger);
  std::expected<void, common::DorvError> checkout_to_latest_on(
      sync::DorvMutex<DiffCalculator>& calculator, const common::InternalString& origin,
      TriggerKind trigger);
};

template <class Operation>
auto DorvDocInner::with_barrier(Operation&& operation) {
  std::optional<CommitOptions> next_options;
  TxnGuard slot = enter_barrier(next_options);
  auto result = std::forward<Operation>(operation)();
  leave_barrier(std::move(slot), std::move(next_options));
  return result;
}

// 8 bytes of the operating system's random source, drawn again while they
// read as the largest 64-bit number (which trees reserve); a failing source
// stops the program.
common::PeerID random_peer_id();

class TextHandler;

class DorvDoc {
 public:
  // A new empty document with a random peer, auto-commit off, not detached.
  DorvDoc();

  const std::shared_ptr<DorvDocInner>& inner() const { return handle_->inner; }
  DorvDocInner* operator->() const { return handle_->inner.get(); }

  // Subscriptions to the document's events: all of them, or those of one
  // container and the containers below it.
  Subscription subscribe_root(EventCallback callback);
  Subscription subscribe(const common::ContainerID& container, EventCallback callback);
  Subscription subscribe_local_update(LocalUpdateCallback callback);
  Subscription subscribe_peer_id_change(PeerIdChangeCallback callback);
  Subscription subscribe_first_commit_from_peer(FirstCommitFromPeerCallback callback);
  Subscription subscribe_pre_commit(PreCommitCallback callback);

  // Checkout: the state moved to the version `target` names by applying the
  // difference between the two versions. The difference is recorded as
  // events but not delivered. The caller holds the transaction slot. These
  // three forward to the inner record's.
  std::expected<void, common::DorvError> _checkout_without_emitting(
      const Frontiers& target, bool to_shrink_frontiers, bool to_commit_then_renew) const;
  std::expected<void, common::DorvError> _checkout_without_emitting_with_event(
      const Frontiers& target, bool to_shrink_frontiers, const common::InternalString& origin,
      TriggerKind trigger) const;
  // The state moved to the history's latest version; the recorded events
  // are delivered, a new peer taken when detached editing is on, and the
  // document is no longer detached.
  std::expected<void, common::DorvError> _checkout_to_latest_without_commit_with_event(
      bool label, const common::InternalString& origin, TriggerKind trigger) const;

  // A plain root container exists once it is named; other containers when
  // the state knows them.
  std::expected<bool, common::DorvError> has_container(const common::ContainerID& id) const;
  // The handler of the root text `name` (its state entry made when absent).
  std::expected<std::optional<TextHandler>, common::DorvError> try_get_text(
      std::string_view name) const;

  // The document as a blob of the mode; see `DorvDocInner::export_blob`.
  // Named so because `export` is a keyword.
  std::expected<std::vector<std::uint8_t>, common::DorvEncodeError> export_(
      const encoding::ExportMode& mode) const {
    return inner()->export_blob(mode);
  }

 private:
  // The share of the inner record that the handles hold together; the last
  // one released commits.
  struct Handle {
    std::shared_ptr<DorvDocInner> inner;
    ~Handle();
  };
  std::shared_ptr<Handle> handle_;
};

}  // namespace dorv::internal
