// `Transaction`: the open local transaction of a document. It applies each
// local operation to the document state at once and keeps what its commit
// turns into one change of the history: the operations in order, the
// version they build on (the change's dependencies), the counters and
// Lamport times they take, and per container the event hints of its
// operations. A transaction is never aborted: releasing one that is not
// finished commits it (a transaction whose document is gone commits
// nothing).
//
// The document holds its transaction in its transaction slot; whoever opens
// one, applies an operation to it or commits it holds the slot. Opening and
// each operation take the history lock, then the state lock, and release
// both before returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/configure/commit_options.h"
#include "dorv/internal/op/raw_op.h"
#include "dorv/internal/oplog/oplog.h"
#include "dorv/internal/state/doc_state.h"
#include "dorv/internal/sync/dorv_mutex.h"
#include "dorv/internal/txn/event_hint.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal {

struct DorvDocInner;

// The counters start .. end (exclusive) of one peer.
struct IdSpan {
  common::PeerID peer = 0;
  common::Counter start = 0;
  common::Counter end = 0;
  bool empty() const { return start == end; }
  friend bool operator==(const IdSpan&, const IdSpan&) = default;
};

// The work that follows a commit: it receives the document's state and
// history mutexes and the committed span.
using OnCommitCallback =
    std::function<void(sync::DorvMutex<state::DocState>&, sync::DorvMutex<OpLog>&, const IdSpan&)>;

using EventHints = std::unordered_map<ContainerIdx, std::vector<EventHint>, ContainerIdxHash>;

class Transaction {
 public:
  // Opens a transaction on the document; the document state must not be in
  // one already (DuplicatedTransactionError). The origin is handed to the
  // state for its event batch; the transaction's own origin starts empty.
  static std::expected<Transaction, common::DorvError> new_with_origin(
      const std::shared_ptr<DorvDocInner>& doc, const common::InternalString& origin);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  // Commits an unfinished transaction; a commit error stops the program.
  ~Transaction();

  // Origin, message and timestamp become the options' (none clears them).
  void set_options(const CommitOptions& options);
  void set_on_commit(OnCommitCallback callback) { on_commit_ = std::move(callback); }
  std::optional<OnCommitCallback> take_on_commit();

  // Applies one operation of a handler of `doc` on `container`.
  std::expected<void, common::DorvError> apply_local_op(ContainerIdx container,
                                                        RawOpContent content, EventHint hint,
                                                        const std::shared_ptr<DorvDocInner>& doc);

  // Commits what the transaction holds as one change. None: committed, or
  // nothing to do (finished before, document gone). Options: the
  // transaction held no operations; they carry its origin (when not empty),
  // message and timestamp, with immediate_renew set.
  std::expected<std::optional<CommitOptions>, common::DorvError> _commit();

  const common::InternalString& origin() const { return origin_; }
  const std::optional<std::int64_t>& timestamp() const { return timestamp_; }
  const CommitMessage& msg() const { return msg_; }
  void set_origin(common::InternalString origin) { origin_ = std::move(origin); }
  void set_timestamp(std::optional<std::int64_t> timestamp) { timestamp_ = timestamp; }
  void set_msg(CommitMessage msg) { msg_ = std::move(msg); }

  common::PeerID peer() const { return peer_; }
  const Frontiers& frontiers() const { return frontiers_; }
  const OpVec& local_ops() const { return local_ops_; }
  const EventHints& event_hints() const { return event_hints_; }
  common::Counter start_counter() const { return start_counter_; }
  common::Counter next_counter() const { return next_counter_; }
  common::Lamport start_lamport() const { return start_lamport_; }
  common::Lamport next_lamport() const { return next_lamport_; }
  std::int64_t latest_timestamp() const { return latest_timestamp_; }
  bool is_empty() const { return local_ops_.empty(); }
  bool finished() const { return finished_; }
  bool first_commit_from_peer() const { return first_commit_from_peer_; }
  void clear_first_commit_from_peer() { first_commit_from_peer_ = false; }

 private:
  Transaction(std::weak_ptr<DorvDocInner> doc, SharedArena arena, Frontiers frontiers,
              common::PeerID peer, common::Counter counter, common::Lamport lamport,
              std::int64_t latest_timestamp);

  common::InternalString origin_;
  std::weak_ptr<DorvDocInner> doc_;
  Frontiers frontiers_;
  OpVec local_ops_;
  EventHints event_hints_;
  SharedArena arena_;
  std::optional<OnCommitCallback> on_commit_;
  CommitMessage msg_;
  common::PeerID peer_ = 0;
  std::optional<std::int64_t> timestamp_;
  std::int64_t latest_timestamp_ = 0;
  common::Counter start_counter_ = 0;
  common::Counter next_counter_ = 0;
  common::Lamport start_lamport_ = 0;
  common::Lamport next_lamport_ = 0;
  bool finished_ = false;
  bool first_commit_from_peer_ = false;
};

}  // namespace dorv::internal
