// The wrapper table over the state key-value store: lookups that read
// records on a miss, presence and ephemeral reads, flushing, loading, and
// taking store images.
#include <string>

#include "dorv/base/panic.h"
#include "dorv/internal/state/container_store.h"
#include "dorv/internal/state/decode_readers.h"

namespace dorv::internal::state {

namespace {

// Lives beside the container records in kv_. Both decode functions remove it after importing,
// because the scans parse each remaining key as a container id.
constexpr std::string_view kFrontiersKey = "fr";

bytes::ByteView frontiers_key() {
  return bytes::view_of(kFrontiersKey);
}

common::DorvError corrupted() {
  return common::DorvError(common::DorvError::DecodeDataCorruptionError{});
}

// A record under a key of another kind is damage, not a state of that kind.
StoreResult<ContainerWrapper> wrapper_of(const common::ContainerID& id, bytes::BytesSlice record) {
  auto wrapper = ContainerWrapper::try_new_from_bytes(std::move(record));
  if (!wrapper)
    return std::unexpected(std::move(wrapper.error()));
  if (wrapper->kind() != id.container_type())
    return std::unexpected(state_decode_error("Decode container state failed"));
  return std::move(*wrapper);
}

}  // namespace

InnerStore::InnerStore(SharedArena arena, Configure configure, PeerCell peer)
    : arena_(std::move(arena)),
      configure_(std::move(configure)),
      peer_(std::move(peer)),
      kv_(KvWrapper::new_mem()) {}

// Null covers a slot past the end of the table as well as an empty one inside it. It says nothing
// about kv_, where the record may still be waiting.
ContainerWrapper* InnerStore::slot(ContainerIdx idx) {
  const std::size_t at = idx.slot();
  if (at >= table_.size() || !table_[at])
    return nullptr;
  return &table_[at]->wrapper;
}

const ContainerWrapper* InnerStore::slot(ContainerIdx idx) const {
  return const_cast<InnerStore*>(this)->slot(idx);
}

// Grows the table to reach the slot: with 3 slots, putting at slot 5 resizes to 6 and leaves 3 and
// 4 empty. An occupied slot is overwritten and growing may move the others, so do not keep a
// pointer from slot() across a put.
void InnerStore::put(ContainerIdx idx, ContainerWrapper wrapper) {
  const std::size_t at = idx.slot();
  if (at >= table_.size())
    table_.resize(at + 1);
  table_[at].emplace(Entry{idx, std::move(wrapper)});
}

common::ContainerID InnerStore::id_of(ContainerIdx idx) const {
  std::optional<common::ContainerID> id = arena_.get_container_id(idx);
  if (!id)
    base::panic("broken invariant: " + to_debug_string(idx) + " is not in the arena");
  return std::move(*id);
}

// Tells three outcomes apart: an error for a failed read or a record that does not decode to the
// id's kind, an empty optional for no record, and otherwise the wrapper. The table is left alone,
// so a caller that wants to keep the wrapper must put it there.
StoreResult<std::optional<ContainerWrapper>> InnerStore::read_record(
    const common::ContainerID& id) const {
  auto record = kv_.get(id.to_bytes());
  if (!record)
    return std::unexpected(std::move(record.error()));
  if (!*record)
    return std::optional<ContainerWrapper>();
  auto wrapper = wrapper_of(id, std::move(**record));
  if (!wrapper)
    return std::unexpected(std::move(wrapper.error()));
  return std::optional<ContainerWrapper>(std::move(*wrapper));
}

ContainerWrapper InnerStore::new_empty(ContainerIdx idx) const {
  return ContainerWrapper::make(create_state_(idx, configure_.text_style_config(), peer_->load()),
                                arena_);
}

// A success holding null means there is no such container, which is different from an error. A
// record found in kv_ is decoded once and then kept in the table.
StoreResult<ContainerWrapper*> InnerStore::get_mut(ContainerIdx idx) {
  if (ContainerWrapper* held = slot(idx))
    return held;
  // In this stage each stored record is already in the table, so a miss is final and kv_ need not
  // be asked.
  if (stage_ == Stage::all_loaded)
    return nullptr;
  auto record = read_record(id_of(idx));
  if (!record)
    return std::unexpected(std::move(record.error()));
  if (!*record)
    return nullptr;
  put(idx, std::move(**record));
  return slot(idx);
}

StoreResult<ContainerWrapper*> InnerStore::get_or_insert_with(ContainerIdx idx) {
  auto found = get_mut(idx);
  // Passes on an error as well as a hit. Only a success holding null goes on to create an empty
  // state, so a record that fails to decode is not replaced by one.
  if (!found || *found)
    return found;
  put(idx, new_empty(idx));
  return slot(idx);
}

// Unlike get_or_insert_with, this compares the held wrapper's kind with the id's. A mismatch
// counts as a miss, and the wrapper is then replaced by the record from kv_ or, without one, by an
// empty state.
StoreResult<void> InnerStore::ensure_container(ContainerIdx idx) {
  const common::ContainerID id = id_of(idx);
  if (const ContainerWrapper* held = slot(idx); held && held->kind() == id.container_type())
    return {};
  if (stage_ != Stage::all_loaded) {
    auto record = read_record(id);
    if (!record)
      return std::unexpected(std::move(record.error()));
    if (*record) {
      put(idx, std::move(**record));
      return {};
    }
  }
  put(idx, new_empty(idx));
  return {};
}

// Asks kv_ only whether a record exists and does not decode it, so true is no promise that get_mut
// will succeed.
StoreResult<bool> InnerStore::contains_id(const common::ContainerID& id) const {
  if (const auto idx = arena_.id_to_idx(id)) {
    if (const ContainerWrapper* held = slot(*idx); held && held->kind() == id.container_type())
      return true;
  }
  if (stage_ == Stage::all_loaded)
    return false;
  auto record = kv_.get(id.to_bytes());
  if (!record)
    return std::unexpected(std::move(record.error()));
  return record->has_value();
}

// The outer optional says whether the container was found, the inner one whether it has a parent.
// A record read here is dropped afterwards instead of entering the table.
StoreResult<std::optional<std::optional<common::ContainerID>>> InnerStore::get_parent_ephemeral(
    ContainerIdx idx) const {
  using Answer = std::optional<std::optional<common::ContainerID>>;
  if (const ContainerWrapper* held = slot(idx))
    return Answer(held->parent());
  if (stage_ == Stage::all_loaded)
    return Answer();
  auto record = read_record(id_of(idx));
  if (!record)
    return std::unexpected(std::move(record.error()));
  if (!*record)
    return Answer();
  return Answer((*record)->parent());
}

StoreResult<std::optional<std::pair<std::optional<common::ContainerID>, common::DorvValue>>>
InnerStore::try_get_parent_and_value_ephemeral(ContainerIdx idx) const {
  using Pair = std::pair<std::optional<common::ContainerID>, common::DorvValue>;
  const common::PeerID peer = peer_->load();
  if (const ContainerWrapper* held = slot(idx)) {
    auto value = held->try_get_value_ephemeral(idx, configure_, peer);
    if (!value)
      return std::unexpected(std::move(value.error()));
    return std::optional<Pair>(Pair{held->parent(), std::move(*value)});
  }
  if (stage_ == Stage::all_loaded)
    return std::optional<Pair>();
  auto record = read_record(id_of(idx));
  if (!record)
    return std::unexpected(std::move(record.error()));
  if (!*record)
    return std::optional<Pair>();
  // The wrapper is a local that is dropped on return, so nothing this call does to it reaches the
  // table.
  auto value = (*record)->try_get_value(idx, configure_, peer);
  if (!value)
    return std::unexpected(std::move(value.error()));
  return std::optional<Pair>(Pair{(*record)->parent(), std::move(*value)});
}

// Both layers must be empty, because a container can sit in the table before a flush has written
// it to kv_. A failed check or an unreadable value counts as not empty.
bool InnerStore::can_import_snapshot() const {
  const auto empty = kv_.is_empty();
  if (!empty || !*empty)
    return false;
  const common::PeerID peer = peer_->load();
  for (const auto& entry : table_) {
    if (!entry)
      continue;
    const ContainerWrapper& w = entry->wrapper;
    if (const State* s = w.state()) {
      if (!s->is_state_empty())
        return false;
      continue;
    }
    // Held as bytes: only flush's removal of an empty root's record leaves
    // such a wrapper behind; it counts as empty by its value.
    const auto value = w.try_get_value_ephemeral(entry->idx, configure_, peer);
    if (!value || !visible_container_value_is_empty(w.kind(), *value))
      return false;
  }
  return true;
}

// Lists what the table holds, in slot order. Records that are still only in kv_ are left out until
// load_all has run.
std::vector<common::ContainerID> InnerStore::iter_all_container_ids() const {
  std::vector<common::ContainerID> out;
  for (const auto& entry : table_) {
    if (entry)
      out.push_back(id_of(entry->idx));
  }
  return out;
}

// Works in two passes: the first walks the table under the container set's lock and only collects
// keys and encoded bytes, the second changes kv_ after the lock is released. An entry lands in at
// most one of the two lists.
StoreResult<void> InnerStore::flush() {
  std::vector<std::vector<std::uint8_t>> removals;
  std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> writes;
  {
    const auto roots = configure_.container_set()->lock();
    for (auto& entry : table_) {
      if (!entry)
        continue;
      ContainerWrapper& w = entry->wrapper;
      const common::ContainerID id = id_of(entry->idx);
      if (id.is_root() && roots->contains(id)) {
        // This test has to come before the flushed() check: an empty root in the set loses its old
        // record even if nothing changed since the last flush. A root whose value is not known
        // takes the ordinary path below.
        const std::optional<common::DorvValue> value = w.known_value();
        if (value && visible_container_value_is_empty(w.kind(), *value)) {
          removals.push_back(id.to_bytes());
          w.set_flushed(true);
          continue;
        }
      }
      if (w.flushed())
        continue;
      writes.emplace_back(id.to_bytes(), w.encode());
      w.set_flushed(true);
    }
  }
  for (const auto& key : removals) {
    if (auto removed = kv_.remove(key); !removed)
      return std::unexpected(std::move(removed.error()));
  }
  for (auto& [key, value] : writes) {
    if (auto written = kv_.insert(key, bytes::BytesSlice::from_vector(std::move(value))); !written)
      return std::unexpected(std::move(written.error()));
  }
  return {};
}

// The stage changes only after the last record is in, so a call repeated after an error scans
// again and keeps the wrappers that were already put.
StoreResult<void> InnerStore::load_all() {
  if (stage_ == Stage::all_loaded)
    return {};
  auto entries = kv_.scan_all_entries();
  if (!entries)
    return std::unexpected(std::move(entries.error()));
  std::vector<std::pair<ContainerIdx, bytes::BytesSlice>> records;
  records.reserve(entries->size());
  StoreResult<void> registered =
      arena_.with_containers_mut([&](ArenaContainers& t) -> StoreResult<void> {
        for (auto& [key, value] : *entries) {
          auto id = common::ContainerID::try_from_bytes(key.bytes());
          if (!id)
            return std::unexpected(std::move(id.error()));
          const auto idx = t.try_register_container(*id);
          if (!idx)
            return std::unexpected(corrupted());
          records.emplace_back(*idx, std::move(value));
        }
        return {};
      });
  if (!registered)
    return registered;
  for (auto& [idx, value] : records) {
    const common::ContainerID id = id_of(idx);
    // A held wrapper of the right kind wins over the record, since it may carry changes that flush
    // has not written yet.
    if (const ContainerWrapper* held = slot(idx); held && held->kind() == id.container_type())
      continue;
    auto wrapper = wrapper_of(id, std::move(value));
    if (!wrapper)
      return std::unexpected(std::move(wrapper.error()));
    put(idx, std::move(*wrapper));
  }
  stage_ = Stage::all_loaded;
  return {};
}

// Registers root ids only and decodes no values. Each key is still parsed, so a malformed one
// fails the call even if it does not belong to a root.
StoreResult<void> InnerStore::load_roots() {
  if (stage_ != Stage::unloaded)
    return {};
  auto entries = kv_.scan_all_entries();
  if (!entries)
    return std::unexpected(std::move(entries.error()));
  StoreResult<void> registered =
      arena_.with_containers_mut([&](ArenaContainers& t) -> StoreResult<void> {
        for (const auto& [key, value] : *entries) {
          auto id = common::ContainerID::try_from_bytes(key.bytes());
          if (!id)
            return std::unexpected(std::move(id.error()));
          if (id->is_root() && !t.try_register_container(*id))
            return std::unexpected(corrupted());
        }
        return {};
      });
  if (!registered)
    return registered;
  stage_ = Stage::roots_registered;
  return {};
}

// Touches neither the table nor the stage, so each caller has to bring both in line with the new
// content.
StoreResult<void> InnerStore::take_image(bytes::BytesSlice image) {
  if (auto taken = kv_.import(std::move(image)); !taken)
    return std::unexpected(state_decode_error(taken.error().message()));
  return {};
}

// The lazy way in: containers stay undecoded in kv_ until a lookup asks for them. The store must
// be empty, and a failed emptiness check panics just as a filled store does. An empty result means
// the image had no frontiers record.
StoreResult<std::optional<Frontiers>> InnerStore::decode(bytes::BytesSlice image) {
  if (const auto empty = kv_.is_empty(); !empty || !*empty)
    base::panic("broken invariant: a state image is decoded into a store that is not empty");
  if (auto taken = take_image(std::move(image)); !taken)
    return std::unexpected(std::move(taken.error()));
  auto fr = kv_.remove(frontiers_key());
  if (!fr)
    return std::unexpected(std::move(fr.error()));
  std::optional<Frontiers> frontiers;
  if (*fr) {
    auto read = Frontiers::decode((*fr)->bytes());
    if (!read)
      return std::unexpected(state_decode_error("Decode Frontiers error"));
    frontiers = std::move(*read);
  }
  // Containers without a recorded link find their parent in their record.
  arena_.set_parent_resolver(
      [kv = kv_](const common::ContainerID& id) -> std::optional<common::ContainerID> {
        auto record = kv.get(id.to_bytes());
        // The resolver cannot report an error, so a failed read, a missing record and a damaged
        // one all look like a container without a parent.
        if (!record || !*record)
          return std::nullopt;
        auto wrapper = ContainerWrapper::try_new_from_bytes(std::move(**record));
        if (!wrapper)
          return std::nullopt;
        return wrapper->parent();
      });
  // Wrappers held from before would hide the imported records from lookups, so the table is
  // emptied and misses go to kv_ again.
  table_.clear();
  stage_ = Stage::unloaded;
  return frontiers;
}

// The eager way in: both images go into kv_, state second, and the combined entries are decoded at
// once. The frontiers record is dropped, where decode hands it back, and parent links are recorded
// here instead of through a resolver.
StoreResult<void> InnerStore::decode_twice(bytes::BytesSlice shallow_root,
                                           bytes::BytesSlice state) {
  if (const auto empty = kv_.is_empty(); !empty || !*empty)
    base::panic("broken invariant: a state image is decoded into a store that is not empty");
  if (auto taken = take_image(std::move(shallow_root)); !taken)
    return taken;
  if (auto taken = take_image(std::move(state)); !taken)
    return taken;
  if (auto fr = kv_.remove(frontiers_key()); !fr)
    return std::unexpected(std::move(fr.error()));
  auto entries = kv_.scan_all_entries();
  if (!entries)
    return std::unexpected(std::move(entries.error()));
  std::vector<std::pair<ContainerIdx, ContainerWrapper>> wrappers;
  wrappers.reserve(entries->size());
  StoreResult<void> registered =
      arena_.with_containers_mut([&](ArenaContainers& t) -> StoreResult<void> {
        for (auto& [key, value] : *entries) {
          auto id = common::ContainerID::try_from_bytes(key.bytes());
          if (!id)
            return std::unexpected(std::move(id.error()));
          auto wrapper = wrapper_of(*id, std::move(value));
          if (!wrapper)
            return std::unexpected(std::move(wrapper.error()));
          const auto idx = t.try_register_container(*id);
          if (!idx)
            return std::unexpected(corrupted());
          std::optional<ContainerIdx> parent;
          // The parent is registered on the spot, because its own record may come later in the
          // scan.
          if (const auto& parent_id = wrapper->parent()) {
            const auto registered_parent = t.try_register_container(*parent_id);
            if (!registered_parent)
              return std::unexpected(corrupted());
            parent = *registered_parent;
          }
          // A named root never has a parent; a mergeable root is linked to its
          // map when registered.
          const bool plain_root = id->is_root() && !id->is_mergeable();
          // With a parent, a normal or mergeable container is linked to it and a plain root is
          // left alone. Without one, a normal container gets an explicit empty parent, while a
          // root keeps whatever registration gave it.
          if (parent ? !plain_root : id->is_normal())
            t.set_parent(*idx, parent);
          wrappers.emplace_back(*idx, std::move(*wrapper));
        }
        return {};
      });
  if (!registered)
    return registered;
  // The table changes only after every record has decoded, so a failure above leaves it as it was.
  for (auto& [idx, wrapper] : wrappers)
    put(idx, std::move(wrapper));
  stage_ = Stage::all_loaded;
  return {};
}

}  // namespace dorv::internal::state
