// Opening a transaction and applying local operations to it.
#include "dorv/internal/txn/transaction.h"

#include <string>
#include <utility>

#include "dorv/base/panic.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/op/saturating.h"
#include "dorv/internal/oplog/op_convert.h"

namespace dorv::internal {

namespace {

// The atoms an operation takes: its inserted elements, its deleted
// elements, or 1.
std::size_t content_len(const RawOpContent& content) {
  const auto* list = std::get_if<raw_op::ListOp>(&content);
  if (!list) {
    // Operations that are not list operations take one atom each.
    return 1;
  }
  if (const auto* insert = std::get_if<raw_op::Insert>(list)) {
    if (const auto* values = std::get_if<std::vector<common::DorvValue>>(&insert->slice)) {
      // A list insertion counts its values and a text insertion its unicode length, so five
      // inserted characters take five counters.
      return values->size();
    }
    return std::get<raw_op::Text>(insert->slice).unicode_len;
  }
  if (const auto* del = std::get_if<DeleteSpanWithId>(list)) {
    return del->atom_len();
  }
  return 1;
}

}  // namespace

// Both start and next begin at the same counter and lamport. Only next moves as operations are
// applied, so start to next is the span of this transaction.
Transaction::Transaction(std::weak_ptr<DorvDocInner> doc, SharedArena arena, Frontiers frontiers,
                         common::PeerID peer, common::Counter counter, common::Lamport lamport,
                         std::int64_t latest_timestamp)
    : doc_(std::move(doc)),
      frontiers_(std::move(frontiers)),
      arena_(std::move(arena)),
      peer_(peer),
      latest_timestamp_(latest_timestamp),
      start_counter_(counter),
      next_counter_(counter),
      start_lamport_(lamport),
      next_lamport_(lamport) {}

Transaction::Transaction(Transaction&& other) noexcept
    : origin_(std::move(other.origin_)),
      doc_(std::move(other.doc_)),
      frontiers_(std::move(other.frontiers_)),
      local_ops_(std::move(other.local_ops_)),
      event_hints_(std::move(other.event_hints_)),
      arena_(other.arena_),
      on_commit_(std::move(other.on_commit_)),
      msg_(std::move(other.msg_)),
      peer_(other.peer_),
      timestamp_(other.timestamp_),
      latest_timestamp_(other.latest_timestamp_),
      start_counter_(other.start_counter_),
      next_counter_(other.next_counter_),
      start_lamport_(other.start_lamport_),
      next_lamport_(other.next_lamport_),
      finished_(std::exchange(other.finished_, true)),
      first_commit_from_peer_(other.first_commit_from_peer_) {
  // A moved-from optional still holds a value, so it is emptied by hand. The source also becomes
  // finished through the exchange above, which keeps its destructor from committing.
  other.on_commit_.reset();
}

// A transaction that goes out of scope unfinished is committed, not rolled back. A destructor
// cannot return an error, so a failed commit panics.
Transaction::~Transaction() {
  if (finished_) {
    return;
  }
  if (auto committed = _commit(); !committed) {
    base::panic("committing a released transaction failed: " + committed.error().message());
  }
}

// Opens a transaction at the state's current frontiers, with both locks held so that the version,
// counter and lamport fit together. Fails if the state is already in a transaction or the peer
// check refuses.
std::expected<Transaction, common::DorvError> Transaction::new_with_origin(
    const std::shared_ptr<DorvDocInner>& doc, const common::InternalString& origin) {
  auto oplog = doc->oplog->lock();
  auto state = doc->state->lock();
  if (state->is_in_txn()) {
    return std::unexpected(common::DorvError(common::DorvError::DuplicatedTransactionError{}));
  }
  Frontiers frontiers = state->frontiers();
  const common::PeerID peer = state->peer()->load(std::memory_order_acquire);
  // A peer without entries in the version vector starts at counter 0.
  const common::Counter counter = oplog->vv().get(peer).value_or(0);
  const common::Lamport lamport = oplog->dag().frontiers_to_next_lamport(frontiers);
  const std::int64_t latest_timestamp = oplog->get_greatest_timestamp(frontiers);
  // This must come before the state enters the transaction: on failure no Transaction exists that
  // could end it again.
  if (auto checked = oplog->check_change_greater_than_last_peer_id(peer, counter, frontiers);
      !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  state->pre_txn(origin, TriggerKind::local);
  state->start_txn();
  SharedArena arena = state->arena();
  return Transaction(doc, std::move(arena), std::move(frontiers), peer, counter, lamport,
                     latest_timestamp);
}

// Replaces all three settings. An option that is not given clears the earlier value instead of
// keeping it.
void Transaction::set_options(const CommitOptions& options) {
  origin_ = options.origin().value_or(common::InternalString());
  msg_ = options.commit_msg();
  timestamp_ = options.timestamp;
}

std::optional<OnCommitCallback> Transaction::take_on_commit() {
  return std::exchange(on_commit_, std::nullopt);
}

// Applies one operation to the state and then records it for the commit. The checks and the
// state's own answer come before any counter, op or hint is changed, so a refused operation does
// not use up counters.
std::expected<void, common::DorvError> Transaction::apply_local_op(
    ContainerIdx container, RawOpContent content, EventHint hint,
    const std::shared_ptr<DorvDocInner>& doc) {
  // An expired document gives a null pointer here and also counts as a mismatch. The error then
  // carries the same peer twice, as there is no own peer to read.
  if (std::shared_ptr<DorvDocInner> own = doc_.lock(); own.get() != doc.get()) {
    const common::PeerID found = doc->peer_id();
    const common::PeerID expected = own ? own->peer_id() : found;
    return std::unexpected(common::DorvError(common::DorvError::UnmatchedContext{expected, found}));
  }
  const std::size_t len = content_len(content);
  // An operation without atoms would take no counter, and the next one would get the same id.
  if (len == 0) {
    base::panic("assertion failed: len > 0");
  }

  {
    auto oplog = doc->oplog->lock();
    auto state = doc->state->lock();
    auto deleted = state->is_deleted(container);
    if (!deleted) {
      return std::unexpected(std::move(deleted.error()));
    }
    if (*deleted) {
      std::optional<common::ContainerID> id = arena_.get_container_id(container);
      if (!id) {
        base::panic("broken invariant: " + to_debug_string(container) + " is not in the arena");
      }
      return std::unexpected(common::DorvError::container_deleted(std::move(*id)));
    }
    // The conversion reads the content, so it has to run before the content is moved into the raw
    // operation.
    Op op = inner_convert_op(arena_, content, next_counter_, container);
    const RawOp raw{{peer_, next_counter_}, next_lamport_, container, std::move(content)};
    if (auto applied = state->apply_local_op(raw, op); !applied) {
      return applied;
    }
    // The oplog's version vector does not yet contain this peer, so this is the peer's first
    // commit.
    if (!first_commit_from_peer_ && oplog->vv().get(peer_).value_or(0) == 0) {
      first_commit_from_peer_ = true;
    }

    // The first operation depends on the frontiers the transaction was opened at. Each later one
    // depends on the atom just before it: with next_counter_ at 7, that is counter 6.
    const Frontiers deps =
        local_ops_.empty() ? frontiers_ : Frontiers(common::ID{peer_, next_counter_ - 1});
    oplog->dag().update_version_on_new_local_op(deps, {peer_, next_counter_}, next_lamport_, len);
    // An operation takes as many counters as it has atoms. With next_counter_ at 10 and three
    // atoms, the next counter is 13 and the state's frontier becomes 12, the last atom used.
    next_counter_ = saturating_add(next_counter_, static_cast<std::int64_t>(len));
    doc->visible_op_count->fetch_add(len, std::memory_order_relaxed);
    next_lamport_ += static_cast<common::Lamport>(len);
    state->set_frontiers(Frontiers(common::ID{peer_, saturating_add(next_counter_, -1)}));
    local_ops_.push(std::move(op));
  }

  // Only the latest hint of the same container is tried for joining, so characters typed in a row
  // become one hint while the order of edits is kept. The ops are stored separately; pair_hints
  // matches the two again by atom length.
  std::vector<EventHint>& hints = event_hints_[container];
  if (!hints.empty() && hints.back().can_merge(hint)) {
    hints.back().merge_right(hint);
  } else {
    hints.push_back(std::move(hint));
  }
  return {};
}

}  // namespace dorv::internal
