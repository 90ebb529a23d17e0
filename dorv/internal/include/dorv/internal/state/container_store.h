// `ContainerStore`: the state of every container of one document, held
// lazily. Underneath lies the state key-value store (an in-memory store of
// container-state records keyed by container id in byte form, see
// container_wrapper.h); above it a table of wrappers indexed by arena slot.
// A snapshot import takes the store's image and decodes nothing: a record is
// read when its container is first used, its value part when its value is
// first asked for, its state when it is first changed. A snapshot export
// first writes every changed state back (`flush`) and then exports the
// image. Used only under the document state's lock.
//
// An exported image may carry one more key, "fr": the frontiers at which
// the states were taken, in Frontiers::encode's form. A live store never
// keeps it.
//
// Every read of stored data answers the record's or the kind's decoding
// error (a damaged record, a state that does not decode) instead of
// stopping, and changes nothing then.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/configure/configure.h"
#include "dorv/internal/state/container_wrapper.h"
#include "dorv/internal/state/state.h"
#include "dorv/internal/sync/lock.h"
#include "dorv/internal/utils/kv_wrapper.h"
#include "dorv/internal/version/frontiers.h"

namespace dorv::internal::state {

using PeerCell = std::shared_ptr<std::atomic<common::PeerID>>;

template <typename T>
using StoreResult = std::expected<T, common::DorvError>;

class InnerStore {
 public:
  // How much of the key-value store the wrapper table stands for.
  enum class Stage : std::uint8_t {
    // The table is empty or partial; a miss reads the key-value store.
    unloaded = 0,
    // As unloaded, and every root id in the key-value store is registered.
    roots_registered = 1,
    // Every stored container has a wrapper; a miss means none.
    all_loaded = 2,
  };

  // Over a new empty key-value store (blocks of 4096 bytes, LZ4).
  InnerStore(SharedArena arena, Configure configure, PeerCell peer);

  Stage stage() const { return stage_; }
  const KvWrapper& kv() const { return kv_; }

  // The container's wrapper, read from its record when it is not in the
  // table (unless all are loaded); null when there is none.
  StoreResult<ContainerWrapper*> get_mut(ContainerIdx idx);
  // As get_mut, making a wrapper of a new empty state when there is none.
  StoreResult<ContainerWrapper*> get_or_insert_with(ContainerIdx idx);
  // Makes sure the slot holds a wrapper of the container's own kind: read
  // from its record, else a new empty state.
  StoreResult<void> ensure_container(ContainerIdx idx);
  // Runs `reader` (ContainerWrapper& -> StoreResult<R>) on the container's
  // wrapper; one made from its record only for the call is kept when the
  // reader decoded something into it. None when there is no container.
  template <typename R, typename F>
  StoreResult<std::optional<R>> with_container_for_read(ContainerIdx idx, F&& reader);

  // Whether the container is in the table or the key-value store.
  StoreResult<bool> contains_id(const common::ContainerID& id) const;
  // The parent a container's wrapper or record names (the outer none: no
  // record), keeping nothing.
  StoreResult<std::optional<std::optional<common::ContainerID>>> get_parent_ephemeral(
      ContainerIdx idx) const;
  // Its parent and value, keeping nothing.
  StoreResult<std::optional<std::pair<std::optional<common::ContainerID>, common::DorvValue>>>
  try_get_parent_and_value_ephemeral(ContainerIdx idx) const;
  // No stored record and every state in the table empty (a wrapper still
  // held as bytes by its value).
  bool can_import_snapshot() const;
  // The ids of every container in the table, in slot order.
  std::vector<common::ContainerID> iter_all_container_ids() const;

  // Writes every changed wrapper's record; drops the records of the
  // settings' root containers whose value is empty.
  StoreResult<void> flush();
  // Wrappers for every stored record (kept where the slot already holds the
  // kind).
  StoreResult<void> load_all();
  // Registers every stored root id in the arena.
  StoreResult<void> load_roots();
  // Takes a state image into the empty store; answers the frontiers of its
  // "fr" entry.
  StoreResult<std::optional<Frontiers>> decode(bytes::BytesSlice image);
  // Takes a shallow root's image, then a state image over it (the state's
  // records win), and loads every record.
  StoreResult<void> decode_twice(bytes::BytesSlice shallow_root, bytes::BytesSlice state);

 private:
  struct Entry {
    ContainerIdx idx;
    ContainerWrapper wrapper;
  };

  ContainerWrapper* slot(ContainerIdx idx);
  const ContainerWrapper* slot(ContainerIdx idx) const;
  void put(ContainerIdx idx, ContainerWrapper wrapper);
  common::ContainerID id_of(ContainerIdx idx) const;
  // The record of `id`, read and checked; none when there is no record.
  StoreResult<std::optional<ContainerWrapper>> read_record(const common::ContainerID& id) const;
  ContainerWrapper new_empty(ContainerIdx idx) const;
  StoreResult<void> take_image(bytes::BytesSlice image);

  SharedArena arena_;
  Configure configure_;
  PeerCell peer_;
  KvWrapper kv_;
  std::vector<std::optional<Entry>> table_;
  Stage stage_ = Stage::all_loaded;
};

// The states at the start of a shallow history, kept for the history caches
// and for export: their frontiers, their image (whose "fr" holds them) and
// a store read from it.
struct GcStore {
  Frontiers frontiers;
  bytes::BytesSlice bytes;
  sync::Mutex<InnerStore> store;

  GcStore(Frontiers frontiers, bytes::BytesSlice bytes, InnerStore store)
      : frontiers(std::move(frontiers)), bytes(std::move(bytes)), store(std::move(store)) {}
};

class ContainerStore {
 public:
  ContainerStore(SharedArena arena, Configure configure, PeerCell peer);

  InnerStore& inner() { return store_; }
  const InnerStore& inner() const { return store_; }
  const std::shared_ptr<GcStore>& shallow_root_store() const { return shallow_root_store_; }
  const SharedArena& arena() const { return arena_; }
  const Configure& configure() const { return configure_; }
  common::PeerID peer() const { return peer_->load(); }

  // The decoded state, made empty when there is none; marked changed.
  StoreResult<State*> get_or_create_mut(ContainerIdx idx);
  // The decoded state, none when there is none; not marked changed.
  StoreResult<State*> get_container(ContainerIdx idx);
  // As get_container, marked changed.
  StoreResult<State*> get_container_mut(ContainerIdx idx);
  // Registers the id and makes sure its slot holds a wrapper.
  StoreResult<void> ensure_container(const common::ContainerID& id);

  // Reads that keep a container still held as bytes undecoded: a map's
  // value at a key, a text's lengths, a value. None when the container does
  // not exist (and a map key or text length for another kind).
  StoreResult<std::optional<common::DorvValue>> map_get(ContainerIdx idx, std::string_view key);
  StoreResult<std::optional<std::size_t>> text_utf8_len(ContainerIdx idx);
  StoreResult<std::optional<std::size_t>> text_utf16_len(ContainerIdx idx);
  StoreResult<std::optional<std::size_t>> text_unicode_len(ContainerIdx idx);
  StoreResult<std::optional<common::DorvValue>> get_value(ContainerIdx idx);

  // A snapshot with a shallow root: its image, then the state image over it.
  StoreResult<void> decode_state_by_two_bytes(bytes::BytesSlice shallow_root,
                                              bytes::BytesSlice state);
  // Builds the shallow-root store from its image, kept with `frontiers`
  // under "fr"; answers the frontiers the image itself carried. Set once.
  StoreResult<std::optional<Frontiers>> decode_gc(bytes::BytesSlice image,
                                                  const Frontiers& frontiers,
                                                  const Configure& configure);

 private:
  SharedArena arena_;
  Configure configure_;
  PeerCell peer_;
  InnerStore store_;
  std::shared_ptr<GcStore> shallow_root_store_;
};

template <typename R, typename F>
StoreResult<std::optional<R>> InnerStore::with_container_for_read(ContainerIdx idx, F&& reader) {
  if (ContainerWrapper* held = slot(idx)) {
    auto answer = reader(*held);
    if (!answer)
      return std::unexpected(std::move(answer.error()));
    return std::optional<R>(std::move(*answer));
  }
  if (stage_ == Stage::all_loaded)
    return std::optional<R>();
  auto record = read_record(id_of(idx));
  if (!record)
    return std::unexpected(std::move(record.error()));
  if (!*record)
    return std::optional<R>();
  ContainerWrapper temporary = std::move(**record);
  auto answer = reader(temporary);
  if (!answer)
    return std::unexpected(std::move(answer.error()));
  if (temporary.has_value())
    put(idx, std::move(temporary));
  return std::optional<R>(std::move(*answer));
}

}  // namespace dorv::internal::state
