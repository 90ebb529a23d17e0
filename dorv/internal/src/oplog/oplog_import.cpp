// The history's side of an import: the check of a batch before anything is
// applied, the trimming of what is known, the pending changes and their
// release, the rollback record, the reset after a failed snapshot, and the
// check a local transaction makes of its peer's last operation.
#include <algorithm>
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/internal/oplog/oplog.h"
#include "store_log.h"

namespace dorv::internal {

using common::Counter;
using common::DorvError;
using common::ID;
using common::Lamport;

namespace {

// Both limits are kept as 64-bit values so that sums of counters and lengths can be compared with
// them before anything is narrowed back to the smaller types.
constexpr std::int64_t kCounterLimit = std::numeric_limits<Counter>::max();
constexpr std::int64_t kLamportLimit = std::numeric_limits<Lamport>::max();

std::unexpected<DorvError> corrupted() {
  return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
}

// id.counter + content length; an op too long for a counter stops the
// program (checked by check_importable before).
std::int64_t end_of(const Change& change) {
  return change.end_counter();
}

}  // namespace

// Looks at the change alone, not at the history, so a whole batch can be refused before anything
// is touched. The operations must follow each other without gaps from the change's own counter: a
// change at counter 5 with operations of length 3 and 2 needs operation counters 5 and 8, and ends
// at 10.
std::expected<void, DorvError> OpLog::check_importable(const Change& change) {
  if (change.id.counter < 0) {
    return corrupted();
  }
  std::int64_t next = change.id.counter;
  for (const Op& op : change.ops) {
    // The length is compared as an unsigned size before it is cast, so the addition below works on
    // two bounded values and cannot overflow 64 bits.
    if (op.counter != next || op.atom_len() > static_cast<std::size_t>(kCounterLimit)) {
      return corrupted();
    }
    next += static_cast<std::int64_t>(op.atom_len());
    // An end equal to the limit is refused too, which keeps the end counter, one past the last
    // operation, representable as a Counter for the later casts.
    if (next >= kCounterLimit) {
      return corrupted();
    }
  }
  if (std::int64_t{change.lamport} + (next - change.id.counter) >= kLamportLimit) {
    return corrupted();
  }
  bool deps_ok = true;
  change.deps.for_each([&](ID dep) {
    // A dependency on the change's own peer may only name the operation just before it. For a
    // change at counter 0 that would be -1, which the first condition refuses, so a peer's first
    // change cannot depend on its own peer.
    if (dep.counter < 0 || (dep.peer == change.id.peer && dep.counter != change.id.counter - 1)) {
      deps_ok = false;
    }
  });
  if (!deps_ok) {
    return corrupted();
  }
  return {};
}

// Compares the change with the history as it stands now, so it has to run right before the
// insertion. An earlier result does not hold once other changes have been inserted.
std::expected<void, DorvError> OpLog::check_insertable(const Change& change) const {
  if (auto ok = check_importable(change); !ok) {
    return ok;
  }
  const ID id = change.id;
  // The change must start exactly where the held operations of its peer end. A gap and an overlap
  // are both refused, so a partly known change has to be trimmed first.
  if (dag_->vv().get(id.peer).value_or(0) != id.counter ||
      std::int64_t{change.lamport} + change.atom_len() >= kLamportLimit) {
    return corrupted();
  }
  if (id.counter == 0) {
    return {};
  }
  const auto before = dag_->get_lamport(ID{id.peer, id.counter - 1});
  if (!before) {
    // The peer's operation before lies before a shallow start: nothing to
    // compare with.
    return {};
  }
  // When the peer's previous operation is the only dependency, the lamport must follow it
  // directly; with other dependencies it may jump ahead. If the operation before has lamport 7, a
  // lone continuation needs exactly 8, while a change that also depends on another peer passes
  // with 8 or more.
  const auto single = change.deps.as_single();
  const bool continues_alone = single && single->peer == id.peer;
  if (change.lamport <= *before || (continues_alone && change.lamport != *before + 1)) {
    return corrupted();
  }
  return {};
}

std::expected<void, DorvError> OpLog::insert_imported_change(Change change) {
  if (auto ok = check_insertable(change); !ok) {
    return ok;
  }
  insert_new_change(std::move(change), false);
  return {};
}

// Works out, without changing the history, what the batch would do. All changes are checked in a
// first loop, so a corrupted one at the end of the batch refuses the import before any flag is
// computed.
std::expected<ImportPreflight, DorvError> OpLog::preflight_import_changes(
    std::span<const Change> changes) const {
  for (const Change& change : changes) {
    if (auto ok = check_importable(change); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  const bool pending_ops = pending_changes_.has_state_apply_rollback_ops();
  ImportPreflight flags;
  bool op_flag = false;
  const VersionVector& vv = dag_->vv();
  for (const Change& change : changes) {
    const std::int64_t end = end_of(change);
    const auto held = vv.get(change.id.peer);
    // Changes that bring nothing new do not count. For a peer the history does not know, that is
    // only an empty change at counter 0.
    if ((held && *held >= end) || (!held && end <= 0)) {
      continue;
    }
    if (dag_->import_deps_before_shallow_root(change.deps)) {
      flags.before_shallow_root = true;
      continue;
    }
    bool all_present = true;
    change.deps.for_each([&](ID dep) {
      if (!all_present) {
        return;
      }
      const auto node = dag_->get(dep);
      if (!node) {
        all_present = false;
        return;
      }
      if (dep.counter < (*node)->cnt) {
        base::panic("assertion failed: id.counter >= node.cnt");
      }
      all_present = (*node)->contains_counter(dep.counter);
    });
    if (!all_present) {
      continue;
    }
    op_flag = op_flag || has_list_or_tree_op(change);
    flags.applicable = true;
  }
  // Pending changes matter only if something is applicable, because only an applied change can
  // release them. A parked list or tree operation then asks for the record even if the batch
  // itself has none.
  flags.needs_rollback_record = op_flag || (flags.applicable && pending_ops);
  return flags;
}

// Cuts off the operations already held. With 8 held, a change covering 5 to 9 is sliced from
// offset 3 to 5 and keeps 8 and 9. A change starting at or after the held end comes back whole,
// even when there is a gap before it, and one fully held gives nullopt.
std::optional<Change> OpLog::trim_the_known_part_of_change(Change change) const {
  const auto held = dag_->vv().get(change.id.peer);
  if (!held || change.id.counter >= *held) {
    return change;
  }
  if (end_of(change) <= *held) {
    return std::nullopt;
  }
  return change.slice(static_cast<std::size_t>(*held - change.id.counter),
                      static_cast<std::size_t>(change.atom_len()));
}

// The order of the tests matters: known changes are sorted out first, then a gap in the change's
// own peer, then missing dependencies. With 3 operations held, a change starting at 5 waits for
// operation 4. A change that overlaps the held part can still be applied and is trimmed later.
ApplyState OpLog::remote_change_apply_state(const VersionVector& vv, const Change& change) {
  const std::int64_t end = end_of(change);
  const Counter held = vv.get(change.id.peer).value_or(0);
  if (held >= end) {
    return {ApplyState::AlreadyApplied{}};
  }
  if (held < change.id.counter) {
    return {ApplyState::WaitsFor{{change.id.peer, change.id.counter - 1}}};
  }
  // Only the first missing dependency is reported. Once it arrives the change is judged again and,
  // if need be, parked under the next one.
  std::optional<ID> missing;
  change.deps.for_each([&](ID dep) {
    if (missing) {
      return;
    }
    const auto dep_held = vv.get(dep.peer);
    const bool present = dep_held ? dep.counter < *dep_held : dep.counter < 0;
    if (!present) {
      missing = dep;
    }
  });
  if (missing) {
    return {ApplyState::WaitsFor{*missing}};
  }
  return {ApplyState::CanApplyDirectly{}};
}

// While an import rollback is open the parking is logged in its record, so that a failed import
// can take the change out again.
void OpLog::park(ID key, Change change) {
  pending_changes_.park(key, std::move(change),
                        import_rollback_ ? &import_rollback_->pending : nullptr);
}

// Sorts each change into parked, applied or dropped as already known. The ids of the applied ones
// gather on the stack, and the pending changes they release are handled after the whole batch has
// been looked at.
void OpLog::import_unknown_lamport_pending_changes(std::vector<Change> changes,
                                                   AppliedRanges& applied) {
  std::vector<ID> stack;
  for (Change& change : changes) {
    const ApplyState s = remote_change_apply_state(dag_->vv(), change);
    if (const auto* waits = std::get_if<ApplyState::WaitsFor>(&s.state)) {
      park(waits->id, std::move(change));
    } else if (std::holds_alternative<ApplyState::CanApplyDirectly>(s.state)) {
      apply_released(std::move(change), stack, applied);
    }
  }
  try_apply_pending(stack, applied);
}

// Gives the change its lamport from its dependencies, then trims, checks and inserts it. The
// dependencies must be in the graph already; a missing one stops the program.
void OpLog::apply_released(Change change, std::vector<ID>& stack, AppliedRanges& applied) {
  std::int64_t lamport = 0;
  change.deps.for_each([&](ID dep) {
    const auto node = dag_->get(dep);
    if (!node) {
      base::panic("a released pending change depends on an id the graph lacks: " +
                  common::to_string(dep));
    }
    if (dep.counter < (*node)->cnt) {
      base::panic("assertion failed: id.counter >= node.cnt");
    }
    // The lamport is one more than the highest among the dependencies. For a node starting at
    // counter 10 with lamport 20, a dependency on counter 12 gives 20 + 2 + 1 = 23. Without
    // dependencies it stays 0.
    lamport = std::max(lamport, std::int64_t{(*node)->lamport} + (dep.counter - (*node)->cnt) + 1);
  });
  const auto drop = [](const Change& refused) {
    store_log::warn("a released pending change does not continue its peer and is dropped",
                    {{"change_id", common::to_string(refused.id)},
                     {"lamport", std::to_string(refused.lamport)}});
  };
  if (lamport >= kLamportLimit) {
    drop(change);
    return;
  }
  // The last id is read here because the change is moved away by the trimming. The lamport belongs
  // to the first operation, so it is set before any operations are cut from the front.
  const ID last = change.id_last();
  change.lamport = static_cast<Lamport>(lamport);
  auto trimmed = trim_the_known_part_of_change(std::move(change));
  if (!trimmed) {
    // Nothing is left to insert, but changes parked under these ids can still be waiting, so the
    // id is pushed all the same.
    stack.push_back(last);
    return;
  }
  if (!check_insertable(*trimmed)) {
    drop(*trimmed);
    return;
  }
  stack.push_back(last);
  const Counter start = trimmed->id.counter;
  const auto end = static_cast<Counter>(end_of(*trimmed));
  // Each peer has one span that grows with every inserted change: 3 to 5 followed by 5 to 9
  // becomes 3 to 9.
  auto [range, fresh] = applied.try_emplace(trimmed->id.peer, common::CounterSpan{start, end});
  if (!fresh) {
    range->second.start = std::min(range->second.start, start);
    range->second.end = std::max(range->second.end, end);
  }
  insert_new_change(std::move(*trimmed), false);
}

// Runs until no applied id is left on the stack. Applying a released change pushes its own last
// id, so chains of waiting changes unwind here without recursion.
void OpLog::try_apply_pending(std::vector<ID>& stack, AppliedRanges& applied) {
  while (!stack.empty()) {
    const ID released = stack.back();
    stack.pop_back();
    if (pending_changes_.empty() || !pending_changes_.has_peer(released.peer)) {
      continue;
    }
    // Keys the history does not hold yet would only be parked again under
    // themselves, in the same order: they are left where they are, so
    // popping the id of a change that could not be applied costs nothing.
    const Counter held = dag_->vv().get(released.peer).value_or(0);
    // The last operation held is held - 1. A released counter of 9 with 8 operations held takes
    // keys up to 7, and a peer with nothing held gives -1 and is skipped.
    const Counter up_to = std::min(released.counter, held - 1);
    if (up_to < 0) {
      continue;
    }
    auto taken = pending_changes_.take_up_to(
        released.peer, up_to, import_rollback_ ? &import_rollback_->pending : nullptr);
    // The taken entries have already left the pending store, so parking a change again inside this
    // loop does not disturb the iteration.
    for (auto& [key, changes] : taken) {
      for (Change& change : changes) {
        const ApplyState s = remote_change_apply_state(dag_->vv(), change);
        if (const auto* waits = std::get_if<ApplyState::WaitsFor>(&s.state)) {
          park(waits->id, std::move(change));
        } else if (std::holds_alternative<ApplyState::CanApplyDirectly>(s.state)) {
          apply_released(std::move(change), stack, applied);
        }
      }
    }
  }
}

// Must run before the import changes anything: the version vector copied here is what the rollback
// record treats as the state to return to. The arena checkpoint comes from the caller.
void OpLog::begin_import_rollback_with_arena(ArenaCheckpoint checkpoint) {
  VersionVector vv = dag_->vv();
  dag_->start_import_rollback();
  import_rollback_.emplace(ImportRollback{vv, ChangeStoreRollback{vv, {}}, PendingChangesRollback{},
                                          std::move(checkpoint)});
}

void OpLog::commit_import_rollback() {
  dag_->commit_import_rollback();
  import_rollback_.reset();
}

void OpLog::rollback_import() {
  if (!import_rollback_) {
    return;
  }
  // The record is moved out and the member cleared first, so the rollback steps below run with no
  // import rollback open.
  ImportRollback record = std::move(*import_rollback_);
  import_rollback_.reset();
  change_store_.rollback_import(std::move(record.change_store_record));
  dag_->rollback_import();
  pending_changes_.rollback(std::move(record.pending));
  history_cache_->lock()->free_all();
  arena_.rollback(record.arena_checkpoint);
  update_visible_op_count(std::memory_order_seq_cst);
}

// Starts over with an empty history instead of undoing step by step. The arena goes back first
// because the new change store is built on it, and the cache and the graph follow because both are
// built on that store.
void OpLog::reset_to_empty_for_failed_snapshot_import(ArenaCheckpoint checkpoint) {
  arena_.rollback(checkpoint);
  change_store_ = ChangeStore::new_mem(arena_, configure_.merge_interval());
  history_cache_ = std::make_unique<sync::Mutex<ContainerHistoryCache>>(change_store_);
  dag_ = std::make_unique<AppDag>(change_store_);
  pending_changes_.clear();
  snapshot_import_flag_ = false;
  held_change_.reset();
  import_rollback_.reset();
  visible_op_count_->store(0, std::memory_order_seq_cst);
}

// Applies only when detached editing is on and the counter is not 0; otherwise it passes without
// looking at the frontiers. If the versions at the frontiers hold the peer's operations 0 to 4,
// last becomes 4 and only counter 5 is accepted.
std::expected<void, DorvError> OpLog::check_change_greater_than_last_peer_id(
    common::PeerID peer, Counter counter, const Frontiers& frontiers) const {
  if (counter == 0 || !configure_.detached_editing()->load(std::memory_order_acquire)) {
    return {};
  }
  Counter last = -1;
  std::optional<ID> unknown;
  frontiers.for_each([&](ID id) {
    if (unknown) {
      return;
    }
    const auto vv = dag_->get_vv(id);
    if (!vv) {
      unknown = id;
      return;
    }
    // A version vector stores the end of what is held, so one is subtracted to get the last
    // counter. A peer that no frontier knows leaves last at -1.
    last = std::max(last, vv->get(peer).value_or(0) - 1);
  });
  if (unknown) {
    return std::unexpected(DorvError(DorvError::FrontiersNotFound{*unknown}));
  }
  if (counter != last + 1) {
    return std::unexpected(DorvError(DorvError::ConcurrentOpsWithSamePeerID{peer, last, counter}));
  }
  return {};
}

}  // namespace dorv::internal
