// The shared steps of the trimmed and at-version exports.
#include "export_steps.h"

#include <string_view>

#include "dorv/common/container_id.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/encoding/shallow_start.h"

namespace dorv::internal::shallow_snapshot {

using common::DorvEncodeError;

namespace {

constexpr std::string_view kFrontiersKey = "fr";

// Whether `id` is a container made by one of the start's own operations.
bool created_at_start(const common::ContainerID& id, const Frontiers& start) {
  // An id that is not a normal one carries no creating operation, so it never counts as made at
  // the start.
  const auto* normal = id.as_normal();
  return normal != nullptr && start.contains(common::ID{normal->peer, normal->counter});
}

}  // namespace

std::unexpected<DorvEncodeError> encode_error(const common::DorvError& error) {
  return std::unexpected(DorvEncodeError::from(error));
}

// The vector holds the counter after a peer's last operation. For a start of counter 4 it holds 5,
// and setting it to 4 makes the export begin with operation 4 itself.
VersionVector adjusted_start_vv(VersionVector start_vv, const Frontiers& start) {
  start.for_each([&](common::ID id) { start_vv.insert(id.peer, id.counter); });
  return start_vv;
}

// The exports here call this with neither the history nor the state lock held.
EncodeResult<void> checkout_quietly(DorvDocInner& doc, const Frontiers& frontiers) {
  auto moved = doc._checkout_without_emitting(frontiers, false, false);
  if (!moved)
    return encode_error(moved.error());
  return {};
}

EncodeResult<KeySet> live_container_keys(state::DocState& state) {
  auto alive = state.ensure_all_alive_containers();
  if (!alive)
    return encode_error(alive.error());
  // One container of an unknown kind fails the whole export, before any key is built.
  for (const ContainerIdx idx : **alive) {
    if (idx.kind().is_unknown())
      return std::unexpected(DorvEncodeError(DorvEncodeError::UnknownContainer{}));
  }
  return alive_indices_to_bytes(state.arena(), **alive);
}

// Keys already in `keys` stay, even for a container created at the start: the exception only stops
// new ones from being added. Callers clone the store's entries right after this under the same
// lock and rely on the flush done here.
EncodeResult<void> add_stored_container_keys(state::DocState& state, const Frontiers& start,
                                             KeySet& keys) {
  if (auto alive = state.ensure_all_alive_containers(); !alive)
    return encode_error(alive.error());
  state::InnerStore& store = state.store().inner();
  if (auto flushed = store.flush(); !flushed)
    return encode_error(flushed.error());
  // Loading comes before the listing so that containers not yet read from the stored bytes are
  // listed too.
  if (auto loaded = store.load_all(); !loaded)
    return encode_error(loaded.error());
  for (const common::ContainerID& id : store.iter_all_container_ids()) {
    if (!created_at_start(id, start))
      keys.insert(id.to_bytes());
  }
  return {};
}

EncodeResult<KvWrapper> flushed_copy(state::DocState& state) {
  state::InnerStore& store = state.store().inner();
  // Without the flush the clone would lack states changed only in memory.
  if (auto flushed = store.flush(); !flushed)
    return encode_error(flushed.error());
  return store.kv().clone();
}

EncodeResult<StateCopy> copy_state(state::DocState& state) {
  auto keys = live_container_keys(state);
  if (!keys)
    return std::unexpected(std::move(keys.error()));
  auto store = flushed_copy(state);
  if (!store)
    return std::unexpected(std::move(store.error()));
  return StateCopy{std::move(*keys), std::move(*store)};
}

// The state is left at `frontiers`, also when the copy fails; moving it back is the job of the
// outermost export.
EncodeResult<StateCopy> copy_state_at(DorvDocInner& doc, const Frontiers& frontiers) {
  if (auto moved = checkout_quietly(doc, frontiers); !moved)
    return std::unexpected(std::move(moved.error()));
  auto state = doc.state->lock();
  return copy_state(*state);
}

// `target` is a copy of its own, reduced in place. With root {A:1, B:2}, target {A:1, B:3, C:4}
// and keys {A, B}, the first step leaves B:3 and C:4, the second only B:3. A is then found in the
// root's image alone, so that image must keep it.
EncodeResult<bytes::BytesSlice> delta_image(KvWrapper target, const KvWrapper& root,
                                            const KeySet& keys) {
  if (auto removed = target.remove_same(root); !removed)
    return encode_error(removed.error());
  if (auto kept = target.retain_keys(keys); !kept)
    return encode_error(kept.error());
  auto image = target.export_all();
  if (!image)
    return encode_error(image.error());
  return *image;
}

EncodeResult<bytes::BytesSlice> root_image(KvWrapper root, const KeySet& keys,
                                           const Frontiers& start) {
  if (auto kept = root.retain_keys(keys); !kept)
    return encode_error(kept.error());
  const auto encoded = bytes::BytesSlice::from_vector(start.encode());
  // The start is inserted after the reduction, which would drop it, since "fr" is not one of the
  // container keys.
  if (auto set = root.insert(bytes::view_of(kFrontiersKey), encoded); !set)
    return encode_error(set.error());
  auto image = root.export_all();
  if (!image)
    return encode_error(image.error());
  return *image;
}

EncodeResult<void> append_body(const fast_snapshot::Snapshot& snapshot,
                               std::vector<std::uint8_t>& out) {
  // The lengths are checked before the first byte is written, so a refused snapshot leaves `out`
  // as it was.
  if (auto checked = fast_snapshot::check_section_lengths(fast_snapshot::section_lengths(snapshot));
      !checked)
    return checked;
  fast_snapshot::_encode_snapshot(snapshot, out);
  return {};
}

}  // namespace dorv::internal::shallow_snapshot
