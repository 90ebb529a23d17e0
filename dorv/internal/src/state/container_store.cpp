// The container store: states by container, decoded on first use, the reads
// that need no decoded state, and the shallow-root store.
#include "dorv/internal/state/container_store.h"

#include "dorv/base/panic.h"

namespace dorv::internal::state {

ContainerStore::ContainerStore(SharedArena arena, Configure configure, PeerCell peer)
    : arena_(arena), configure_(configure), peer_(peer), store_(arena, configure, peer) {}

namespace {

// Shared ending of the state lookups. A failed lookup passes its error on, a container that does
// not exist gives a null pointer without an error, and a found one is decoded in place, so later
// calls reuse the state.
StoreResult<State*> decoded(StoreResult<ContainerWrapper*> found, ContainerIdx idx,
                            const Configure& configure, common::PeerID peer, bool changed) {
  if (!found)
    return std::unexpected(std::move(found.error()));
  ContainerWrapper* w = *found;
  if (!w)
    return nullptr;
  if (auto state = w->decode_state(idx, configure, peer); !state)
    return std::unexpected(std::move(state.error()));
  // The flag is cleared only after decoding has succeeded. A wrapper still held as bytes must stay
  // flushed, since encoding it otherwise stops the program.
  if (changed)
    w->set_flushed(false);
  return w->state();
}

}  // namespace

// Marks the container as changed as soon as it is handed out, whether or not the caller then
// modifies it.
StoreResult<State*> ContainerStore::get_or_create_mut(ContainerIdx idx) {
  return decoded(store_.get_or_insert_with(idx), idx, configure_, peer(), true);
}

// For reading only: the flushed mark is left alone, so changes made through this pointer would not
// be noted. Use get_container_mut to modify an existing container.
StoreResult<State*> ContainerStore::get_container(ContainerIdx idx) {
  return decoded(store_.get_mut(idx), idx, configure_, peer(), false);
}

StoreResult<State*> ContainerStore::get_container_mut(ContainerIdx idx) {
  return decoded(store_.get_mut(idx), idx, configure_, peer(), true);
}

StoreResult<void> ContainerStore::ensure_container(const common::ContainerID& id) {
  const auto idx = arena_.try_register_container(id);
  // An id the arena will not register is reported as corrupted data instead of stopping the
  // program.
  if (!idx)
    return std::unexpected(common::DorvError(common::DorvError::DecodeDataCorruptionError{}));
  return store_.ensure_container(*idx);
}

// Two cases fold into one empty result: the container does not exist, or it exists without the
// key. Errors stay separate. The wrapper answers from the value part where it can, so a read need
// not decode the full state.
StoreResult<std::optional<common::DorvValue>> ContainerStore::map_get(ContainerIdx idx,
                                                                      std::string_view key) {
  auto found = store_.with_container_for_read<std::optional<common::DorvValue>>(
      idx, [&](ContainerWrapper& w) { return w.map_get(idx, configure_, peer(), key); });
  if (!found)
    return std::unexpected(std::move(found.error()));
  return found->value_or(std::nullopt);
}

// As with map_get, a missing container and one that is not a text both give nullopt. The two
// length reads below differ only in the unit they count.
StoreResult<std::optional<std::size_t>> ContainerStore::text_utf8_len(ContainerIdx idx) {
  auto found = store_.with_container_for_read<std::optional<std::size_t>>(
      idx, [&](ContainerWrapper& w) { return w.text_utf8_len(idx, configure_, peer()); });
  if (!found)
    return std::unexpected(std::move(found.error()));
  return found->value_or(std::nullopt);
}

StoreResult<std::optional<std::size_t>> ContainerStore::text_utf16_len(ContainerIdx idx) {
  auto found = store_.with_container_for_read<std::optional<std::size_t>>(
      idx, [&](ContainerWrapper& w) { return w.text_utf16_len(idx, configure_, peer()); });
  if (!found)
    return std::unexpected(std::move(found.error()));
  return found->value_or(std::nullopt);
}

StoreResult<std::optional<std::size_t>> ContainerStore::text_unicode_len(ContainerIdx idx) {
  auto found = store_.with_container_for_read<std::optional<std::size_t>>(
      idx, [&](ContainerWrapper& w) { return w.text_unicode_len(idx, configure_, peer()); });
  if (!found)
    return std::unexpected(std::move(found.error()));
  return found->value_or(std::nullopt);
}

// Nothing needs folding here, because the wrapper returns a plain value; an empty optional means
// the container was not found.
StoreResult<std::optional<common::DorvValue>> ContainerStore::get_value(ContainerIdx idx) {
  return store_.with_container_for_read<common::DorvValue>(
      idx, [&](ContainerWrapper& w) { return w.try_get_value(idx, configure_, peer()); });
}

StoreResult<void> ContainerStore::decode_state_by_two_bytes(bytes::BytesSlice shallow_root,
                                                            bytes::BytesSlice state) {
  return store_.decode_twice(std::move(shallow_root), std::move(state));
}

// Returns the frontiers stored in the image itself, which can be absent or differ from the ones
// passed in. The shallow-root store may be set only once; a second call after a success stops the
// program.
StoreResult<std::optional<Frontiers>> ContainerStore::decode_gc(bytes::BytesSlice image,
                                                                const Frontiers& frontiers,
                                                                const Configure& configure) {
  if (shallow_root_store_)
    base::panic("broken invariant: the shallow-root store is set twice");
  // The store is built in a local and moved into the member at the very end, so an error on the
  // way leaves the shallow-root store unset.
  InnerStore store(arena_, configure, peer_);
  auto own = store.decode(image);
  if (!own)
    return std::unexpected(std::move(own.error()));
  bytes::BytesSlice kept = image;
  // If the image does not carry the given frontiers, its bytes are written anew with them under
  // the "fr" key. The change is made on a clone, so the decoded store keeps its own entries; only
  // the kept bytes differ. With matching frontiers the original image is kept and no export is
  // needed.
  if (*own != std::optional<Frontiers>(frontiers)) {
    KvWrapper copy = store.kv().clone();
    const std::vector<std::uint8_t> fr = frontiers.encode();
    if (auto put =
            copy.insert(bytes::view_of(std::string_view("fr")), bytes::BytesSlice::from_vector(fr));
        !put)
      return std::unexpected(std::move(put.error()));
    auto exported = copy.export_all();
    if (!exported)
      return std::unexpected(std::move(exported.error()));
    kept = std::move(*exported);
  }
  shallow_root_store_ = std::make_shared<GcStore>(frontiers, std::move(kept), std::move(store));
  return own;
}

}  // namespace dorv::internal::state
