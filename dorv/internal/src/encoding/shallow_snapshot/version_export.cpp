// The exports of an older version: state-only (the least history that
// reaches the version: from the start chosen for it, with the states at the
// start and the version's as a delta over them) and at-version (the whole
// history up to the version with its full state). Both leave the document
// where it was.
#include <optional>
#include <string>

#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/encoding/shallow_snapshot.h"
#include "dorv/internal/encoding/shallow_start.h"
#include "export_steps.h"

namespace dorv::internal::shallow_snapshot {

using common::DorvEncodeError;
using fast_snapshot::Snapshot;

namespace {

std::unexpected<DorvEncodeError> unreachable(const char* writer, const Frontiers& frontiers) {
  return std::unexpected(DorvEncodeError(DorvEncodeError::FrontiersNotFound{
      std::string(writer) + ": unreachable frontiers " + to_debug_string(frontiers)}));
}

// Steps of the state-only export from the first checkout on: the states at
// the start, then at the target, reduced to what a reader needs.
EncodeResult<void> write_state_only(DorvDocInner& doc, bytes::BytesSlice oplog_bytes,
                                    const Frontiers& start, const Frontiers& target,
                                    std::vector<std::uint8_t>& out) {
  // The keys begin as the containers alive at the start and grow below by those stored at the
  // target. An early return leaves the state wherever the last checkout put it;
  // export_state_only_snapshot moves it back.
  auto at_start = copy_state_at(doc, start);
  if (!at_start)
    return std::unexpected(std::move(at_start.error()));
  if (auto moved = checkout_quietly(doc, target); !moved)
    return moved;
  std::optional<KvWrapper> target_copy;
  {
    // Keys and clone are taken under one lock, so they describe the same state, and the clone
    // includes what add_stored_container_keys flushed. The block releases the lock before the
    // images are built.
    auto state = doc.state->lock();
    if (auto added = add_stored_container_keys(*state, start, at_start->keys); !added)
      return added;
    target_copy = state->store().inner().kv().clone();
  }
  // The delta comes first because it compares against the start's store, which root_image then
  // takes over. Both use the same final key set, so an entry left out of the delta as equal is
  // still in the root image.
  auto state_bytes = delta_image(std::move(*target_copy), at_start->store, at_start->keys);
  if (!state_bytes)
    return std::unexpected(std::move(state_bytes.error()));
  auto root_bytes = root_image(std::move(at_start->store), at_start->keys, start);
  if (!root_bytes)
    return std::unexpected(std::move(root_bytes.error()));
  return append_body(Snapshot{std::move(oplog_bytes), std::move(*state_bytes), *root_bytes}, out);
}

// Steps of the at-version export with the history and the state locked, the
// state at `version`.
EncodeResult<void> write_at_version(OpLog& oplog, state::DocState& state, const Frontiers& version,
                                    std::vector<std::uint8_t>& out) {
  // A state that keeps start states is refused before any history is encoded.
  if (state.store().shallow_root_store()) {
    const common::DorvError refused(common::DorvError::NotImplemented{"fork_at on shallow docs"});
    return std::unexpected(DorvEncodeError(DorvEncodeError::Internal{refused.message()}));
  }
  if (state.is_in_txn()) {
    return std::unexpected(DorvEncodeError::internal(
        "encode_snapshot_at: state is unexpectedly still in a transaction"));
  }
  const auto vv = oplog.dag().frontiers_to_vv(version);
  if (!vv) {
    return std::unexpected(DorvEncodeError(DorvEncodeError::FrontiersNotFound{
        "frontiers: " + to_debug_string(version) + " when export in SnapshotAt mode"}));
  }
  bytes::BytesSlice oplog_bytes =
      oplog.change_store().fork_changes_up_to(oplog.dag().shallow_root_vv(), version, *vv);
  // Only a state without a start store gets this far, so a shallow history here means the two
  // disagree, which is reported as an internal error.
  if (oplog.dag().is_shallow()) {
    return std::unexpected(DorvEncodeError::internal(
        "encode_snapshot_at: shallow oplog is missing shallow root frontiers"));
  }
  auto copy = copy_state(state);
  if (!copy)
    return std::unexpected(std::move(copy.error()));
  // The store can hold containers no longer alive at the version; only the live ones are exported.
  if (auto kept = copy->store.retain_keys(copy->keys); !kept)
    return encode_error(kept.error());
  auto state_bytes = copy->store.export_all();
  if (!state_bytes)
    return encode_error(state_bytes.error());
  // The last section stays empty: the state is complete in itself, not a delta over start states.
  return append_body(Snapshot{std::move(oplog_bytes), std::move(*state_bytes), {}}, out);
}

}  // namespace

EncodeResult<void> export_state_only_snapshot(DorvDocInner& doc, const Frontiers& target,
                                              std::vector<std::uint8_t>& out) {
  auto oplog = std::optional(doc.oplog->lock());
  const Frontiers start = calc_shallow_doc_start((*oplog)->dag(), target);
  const auto start_vv = (*oplog)->dag().frontiers_to_vv(start);
  if (!start_vv)
    return unreachable("export_state_only_snapshot", start);
  const VersionVector from_vv = adjusted_start_vv(*start_vv, start);
  const auto target_vv = (*oplog)->dag().frontiers_to_vv(target);
  if (!target_vv)
    return unreachable("export_state_only_snapshot", target);
  // The history ends at the target, not at the latest version. In a document that is not shallow,
  // with target counter 20 of one peer and no style start there, the start is 20 too: the start's
  // vector 21 is lowered to 20, the target's is 21, and operation 20 alone is written.
  bytes::BytesSlice oplog_bytes =
      (*oplog)->change_store().export_from(from_vv, start, *target_vv, target);
  // Position and attachment are read before the first checkout, since they are what the document
  // is returned to.
  const Frontiers shown = doc.state->lock()->frontiers();
  const bool was_attached = !doc.detached.load();
  // The checkouts run without the history lock; the bytes and versions they need have been taken
  // by now.
  oplog.reset();

  // The result is held rather than returned, so the document is put back after a failed write as
  // well. If putting it back fails, that error is returned instead of this one.
  auto written = write_state_only(doc, std::move(oplog_bytes), start, target, out);
  if (auto restored = restore_export_doc_state(doc, shown, was_attached); !restored)
    return restored;
  // Dropping the events after the last move also removes those recorded by the move back.
  doc.drop_pending_events();
  return written;
}

EncodeResult<void> export_snapshot_at(DorvDocInner& doc, const Frontiers& version,
                                      std::vector<std::uint8_t>& out) {
  const bool was_attached = !doc.detached.load();
  const Frontiers shown = doc.state->lock()->frontiers();
  if (auto moved = checkout_quietly(doc, version); !moved)
    return moved;
  EncodeResult<void> written;
  {
    // The history is locked before the state, as in the other exports. Both locks end with the
    // block, before the checkout that moves back.
    auto oplog = doc.oplog->lock();
    auto state = doc.state->lock();
    written = write_at_version(*oplog, *state, version, out);
  }
  auto moved_back = checkout_quietly(doc, shown);
  if (was_attached)
    doc.detached.store(false);
  doc.drop_pending_events();
  // A failed write takes precedence over a failed move back. The latter is reported only after a
  // successful write, when `out` already holds the body.
  if (!moved_back && written)
    return moved_back;
  return written;
}

}  // namespace dorv::internal::shallow_snapshot
