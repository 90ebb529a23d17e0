// The shallow snapshot: the history from a chosen start to the latest
// version, with the states at the start and, after more than 256
// operations, the latest states as a delta over them.
//
// A document whose own history starts at the chosen start and whose state
// shows the latest version already keeps the start's states: that cheap
// path reuses their stored bytes and never moves the state. Otherwise the
// state is checked out to the start, read, checked out to the latest
// version, read again, and put back.
#include <optional>
#include <string>

#include "dorv/base/trace_span.h"
#include "dorv/common/container_id.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/encoding/shallow_snapshot.h"
#include "dorv/internal/encoding/shallow_start.h"
#include "export_steps.h"

namespace dorv::internal::shallow_snapshot {

using common::DorvEncodeError;
using fast_snapshot::Snapshot;
using ShallowExport = std::pair<Snapshot, Frontiers>;

namespace {

// The keys of the stored start states; UnknownContainer when one names a
// container of a kind this engine does not know.
EncodeResult<KeySet> stored_root_keys(const KvWrapper& root) {
  auto keys = root.keys();
  if (!keys)
    return encode_error(keys.error());
  for (const auto& key : *keys) {
    auto id = common::ContainerID::try_from_bytes(key);
    if (id && id->container_type().is_unknown())
      return std::unexpected(DorvEncodeError(DorvEncodeError::UnknownContainer{}));
  }
  return std::move(*keys);
}

// The cheap path's snapshot, the state locked by the caller: the stored
// start bytes, and over them the latest states when they are needed.
EncodeResult<Snapshot> from_stored_root(state::DocState& state, state::GcStore& root,
                                        bytes::BytesSlice oplog_bytes, const Frontiers& start,
                                        bool ship_state) {
  if (!ship_state)
    return Snapshot{std::move(oplog_bytes), std::nullopt, root.bytes};
  const KvWrapper root_copy = root.store.lock()->kv().clone();
  auto keys = stored_root_keys(root_copy);
  if (!keys)
    return std::unexpected(std::move(keys.error()));
  if (auto added = add_stored_container_keys(state, start, *keys); !added)
    return std::unexpected(std::move(added.error()));
  auto state_bytes = delta_image(state.store().inner().kv().clone(), root_copy, *keys);
  if (!state_bytes)
    return std::unexpected(std::move(state_bytes.error()));
  return Snapshot{std::move(oplog_bytes), std::move(*state_bytes), root.bytes};
}

// The general path from the moment the history is released: the states at
// the start and at the latest version, read by checking the state out.
EncodeResult<Snapshot> from_checkouts(DorvDocInner& doc, bytes::BytesSlice oplog_bytes,
                                      const Frontiers& start, const Frontiers& latest,
                                      bool ship_state) {
  auto at_start = copy_state_at(doc, start);
  if (!at_start)
    return std::unexpected(std::move(at_start.error()));
  if (auto moved = checkout_quietly(doc, latest); !moved)
    return std::unexpected(std::move(moved.error()));
  std::optional<bytes::BytesSlice> state_bytes;
  if (ship_state) {
    auto state = doc.state->lock();
    if (auto added = add_stored_container_keys(*state, start, at_start->keys); !added)
      return std::unexpected(std::move(added.error()));
    auto delta = delta_image(state->store().inner().kv().clone(), at_start->store, at_start->keys);
    if (!delta)
      return std::unexpected(std::move(delta.error()));
    state_bytes = std::move(*delta);
  }
  auto root_bytes = root_image(std::move(at_start->store), at_start->keys, start);
  if (!root_bytes)
    return std::unexpected(std::move(root_bytes.error()));
  return Snapshot{std::move(oplog_bytes), std::move(state_bytes), std::move(*root_bytes)};
}

}  // namespace

EncodeResult<void> restore_export_doc_state(DorvDocInner& doc, const Frontiers& before,
                                            bool was_attached) {
  const Frontiers now = doc.state->lock()->frontiers();
  if (now != before) {
    if (auto moved = checkout_quietly(doc, before); !moved)
      return moved;
  }
  if (was_attached)
    doc.detached.store(false);
  return {};
}

EncodeResult<ShallowExport> export_shallow_snapshot_inner(DorvDocInner& doc,
                                                          const Frontiers& target) {
  auto oplog = std::optional(doc.oplog->lock());
  const Frontiers start = calc_shallow_doc_start((*oplog)->dag(), target);
  const auto start_vv = (*oplog)->dag().frontiers_to_vv(start);
  if (!start_vv) {
    return std::unexpected(DorvEncodeError(DorvEncodeError::FrontiersNotFound{
        "export_shallow_snapshot: unreachable frontiers " + to_debug_string(start)}));
  }
  const VersionVector from_vv = adjusted_start_vv(*start_vv, start);
  const Frontiers latest = (*oplog)->dag().frontiers();
  const VersionVector latest_vv = (*oplog)->dag().vv();
  const Frontiers shown = doc.state->lock()->frontiers();
  const bool was_attached = !doc.detached.load();
  bytes::BytesSlice oplog_bytes =
      (*oplog)->change_store().export_from(from_vv, start, latest_vv, latest);
  const bool ship_state = latest_vv.sub_len(from_vv) > kMaxOpsReplayedOnImport;

  if (start == (*oplog)->dag().shallow_root_frontiers()) {
    auto state = doc.state->lock();
    const std::shared_ptr<state::GcStore> root = state->store().shallow_root_store();
    if (root && state->frontiers() == latest) {
      auto snapshot = from_stored_root(*state, *root, std::move(oplog_bytes), start, ship_state);
      if (!snapshot)
        return std::unexpected(std::move(snapshot.error()));
      return ShallowExport{std::move(*snapshot), start};
    }
  }

  oplog.reset();
  auto snapshot = from_checkouts(doc, std::move(oplog_bytes), start, latest, ship_state);
  if (auto restored = restore_export_doc_state(doc, shown, was_attached); !restored)
    return std::unexpected(std::move(restored.error()));
  doc.drop_pending_events();
  if (!snapshot)
    return std::unexpected(std::move(snapshot.error()));
  return ShallowExport{std::move(*snapshot), start};
}

EncodeResult<void> export_shallow_snapshot(DorvDocInner& doc, const Frontiers& target,
                                           std::vector<std::uint8_t>& out) {
  const base::TraceSpan span("export_shallow_snapshot");
  auto exported = export_shallow_snapshot_inner(doc, target);
  if (!exported)
    return std::unexpected(std::move(exported.error()));
  return append_body(exported->first, out);
}

}  // namespace dorv::internal::shallow_snapshot
