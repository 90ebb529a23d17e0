// The change store as bytes: the flush of changed blocks into the key-value
// store, the store's image, the images of a version range, and the import of
// an image into an empty store.
#include <algorithm>
#include <string>

#include "dorv/base/panic.h"
#include "dorv/internal/oplog/change_store.h"
#include "dorv/kv_store/mem_store.h"
#include "image_check.h"
#include "store_log.h"

namespace dorv::internal {

using common::Counter;
using common::DorvError;
using common::ID;

namespace {

// Moves changes between the map of blocks, the key-value store and a byte image of that store. A
// flush writes the blocks not yet flushed, then the version and frontiers under two-byte meta
// keys. A full export flushes and dumps the store; a partial one copies trimmed changes into a
// temporary store on the same arena and flushes that. An import reads the image into a separate
// store, checks it, swaps it in and resets what was derived from the old contents. external_vv_
// records how far each peer is stored, which both flush and import must keep true.
constexpr std::array<std::uint8_t, 2> kVvKey{'v', 'v'};
constexpr std::array<std::uint8_t, 2> kFrKey{'f', 'r'};
constexpr std::array<std::uint8_t, 2> kSvKey{'s', 'v'};
constexpr std::array<std::uint8_t, 2> kSfKey{'s', 'f'};

DorvError corrupted() {
  return DorvError(DorvError::DecodeDataCorruptionError{});
}

// Takes the store rather than its handle, so the caller must already hold the handle's mutex.
void set_or_stop(kv_store::KvStore& store, bytes::ByteView key, std::vector<std::uint8_t> value) {
  if (!store.set(key, bytes::BytesSlice::from_vector(std::move(value)))) {
    base::panic("the change store's key-value store refused a write");
  }
}

bytes::BytesSlice export_or_stop(const kv_store::KvStoreHandle& kv) {
  std::lock_guard lock(kv->mutex);
  auto image = kv->store->export_all();
  if (!image) {
    base::panic("a new change store could not export its image: " + image.error().message());
  }
  return std::move(*image);
}

}  // namespace

// Brings the key-value store level with the map, then records `vv` and `frontiers` as its state.
// It locks the map, the store and external_vv_ itself and keeps all three until it returns.
void ChangeStore::flush_and_compact(const VersionVector& vv, const Frontiers& frontiers) {
  auto inner = inner_->lock();
  std::lock_guard kv(external_kv_->mutex);
  auto external_vv = external_vv_->lock();
  kv_store::KvStore& store = *external_kv_->store;
  for (auto& [key, block] : inner->parsed_blocks) {
    if (block->flushed) {
      continue;
    }
    const Counter covered = external_vv->get(block->peer).value_or(0);
    // An unflushed block must add something to the store. If the stored counters already reach its
    // end, the flushed flag and external_vv_ disagree, and writing on would hide that.
    if (covered >= block->counter_end) {
      base::panic("Peer=" + std::to_string(block->peer) + " Block Counter Range=(" +
                  std::to_string(block->counter_first) + ", " + std::to_string(block->counter_end) +
                  "), counter_start=" + std::to_string(covered));
    }
    const auto id_bytes = key.to_bytes();
    // A block that starts below the covered counter is a stored block that has grown, so its key
    // must already exist. With [0, 10) stored and the block now [0, 15), covered is 10 and the
    // write below replaces the entry under the same key.
    if (block->counter_first < covered) {
      const auto held = store.get(id_bytes);
      if (!held || !*held) {
        base::panic("assertion failed: store.get(&id_bytes).is_some()");
      }
    }
    external_vv->insert(block->peer, block->counter_end);
    const ChangesBlockBytes encoded = ChangesBlock::to_bytes(block, arena_);
    if (!store.set(id_bytes, encoded.bytes)) {
      base::panic("the change store's key-value store refused a block");
    }
    // Someone else may still hold this block, so the map gets its own copy before the flag
    // changes; other holders keep the block as they knew it.
    if (block.use_count() > 1) {
      block = std::make_shared<ChangesBlock>(*block);
    }
    block->flushed = true;
  }
  // Without a start version the stored blocks must reach exactly `vv`. With one, the check is
  // skipped: a peer with nothing after the start has no block here, so external_vv_ can lack it
  // while `vv` names it.
  if (inner->start_vv.empty() && !(*external_vv == vv)) {
    base::panic("assertion `left == right` failed\n  left: " + to_debug_string(*external_vv) +
                "\n right: " + to_debug_string(vv));
  }
  set_or_stop(store, kVvKey, vv.encode());
  set_or_stop(store, kFrKey, frontiers.encode());
}

std::expected<bytes::BytesSlice, DorvError> ChangeStore::encode_all(const VersionVector& vv,
                                                                    const Frontiers& frontiers) {
  // The flush has to come first, or changes that live only in the map would be missing from the
  // image. It locks the store's mutex itself, so the lock below is taken afterwards.
  flush_and_compact(vv, frontiers);
  std::lock_guard kv(external_kv_->mutex);
  return external_kv_->store->export_all();
}

std::expected<ImportedStoreInfo, DorvError> ChangeStore::import_all(bytes::BytesSlice image) {
  store_log::span("change_store import_all", [] { return std::vector<store_log::Field>{}; });
  {
    std::lock_guard kv(external_kv_->mutex);
    const auto held = external_kv_->store->size();
    // Two entries are allowed because flushing an empty store still writes the `vv` and `fr` keys.
    if (held && *held > 2) {
      base::panic("kv store should be empty when using decode_all");
    }
  }
  // The image is read and checked in a store of its own, which replaces the
  // key-value store only once the whole image is found sound.
  auto fresh = kv_store::MemKvStore::new_shared({.block_size = 4096,
                                                 .compression_type = kv_store::CompressionType::lz4,
                                                 .should_encode_none = false});
  if (auto imported = fresh->store->import_all(std::move(image)); !imported) {
    // Decode errors pass through unchanged; other failures are wrapped as decode errors that keep
    // their message.
    if (imported.error().is<DorvError::DecodeError>()) {
      return std::unexpected(std::move(imported.error()));
    }
    return std::unexpected(DorvError(DorvError::DecodeError{imported.error().message()}));
  }
  const auto read = [&](bytes::ByteView key) -> std::expected<bytes::BytesSlice, DorvError> {
    auto value = fresh->store->get(key);
    if (!value) {
      return std::unexpected(std::move(value.error()));
    }
    // An absent key reads as an empty slice, so absent and empty values are treated alike: an
    // error for `vv` and `fr`, but simply no start for `sv` and `sf`.
    return value->value_or(bytes::BytesSlice{});
  };
  auto vv_bytes = read(kVvKey);
  auto fr_bytes = read(kFrKey);
  auto sv_bytes = read(kSvKey);
  auto sf_bytes = read(kSfKey);
  if (!vv_bytes || !fr_bytes || !sv_bytes || !sf_bytes || vv_bytes->empty() || fr_bytes->empty()) {
    return std::unexpected(corrupted());
  }
  auto vv = VersionVector::decode(vv_bytes->bytes());
  auto frontiers = Frontiers::decode(fr_bytes->bytes());
  if (!vv || !frontiers) {
    return std::unexpected(corrupted());
  }
  VersionVector start_vv;
  Frontiers start_frontiers;
  if (!sv_bytes->empty()) {
    auto decoded = VersionVector::decode(sv_bytes->bytes());
    if (!decoded) {
      return std::unexpected(corrupted());
    }
    start_vv = std::move(*decoded);
  }
  if (!sf_bytes->empty()) {
    auto decoded = Frontiers::decode(sf_bytes->bytes());
    if (!decoded) {
      return std::unexpected(corrupted());
    }
    start_frontiers = std::move(*decoded);
  }
  if (auto sound = check_image(*fresh->store, *vv, *frontiers, start_vv, start_frontiers); !sound) {
    return std::unexpected(std::move(sound.error()));
  }

  {
    std::lock_guard kv(external_kv_->mutex);
    // Only the store inside the handle is replaced. Whoever shares the handle sees the new
    // contents through the same mutex.
    external_kv_->store = std::move(fresh->store);
  }
  // Names computed from the old contents no longer apply. external_vv_ is set next, so that a
  // later flush counts the imported blocks as stored.
  root_history_names_->lock()->state = RootHistoryNamesState::Uncomputed{};
  *external_vv_->lock() = *vv;
  bool start_found = true;
  // get_change reads through external_kv_, so this test works only after the swap. Each start
  // frontier must name a change that the image holds; an empty start passes.
  start_frontiers.for_each([&](ID id) { start_found = start_found && get_change(id).has_value(); });
  if (!start_found) {
    return std::unexpected(corrupted());
  }
  // `vv` is moved from here, so the copy into external_vv_ has to come earlier.
  ImportedStoreInfo info{std::move(*vv), std::move(*frontiers), std::nullopt};
  if (!start_vv.empty()) {
    {
      auto inner = inner_->lock();
      inner->start_frontiers = start_frontiers;
      inner->start_vv = ImVersionVector::from_vv(start_vv);
    }
    info.start.emplace(std::move(start_vv), std::move(start_frontiers));
  }
  return info;
}

// Copies the changes after `from_vv` and up to `to_vv` into `out`, peer by peer. Peers that occur
// only in `from_vv` are not visited, and those with no counters in between are passed over.
void ChangeStore::copy_changes_into(ChangeStore& out, const VersionVector& from_vv,
                                    const VersionVector& to_vv, bool assert_not_empty) const {
  for (const auto& [peer, end] : to_vv) {
    const Counter start = from_vv.get_clamped(peer);
    if (start >= end) {
      continue;
    }
    for (const BlockChangeRef& ref : iter_changes({peer, {start, end}})) {
      const Change& change = ref.change();
      const std::int64_t len = change.atom_len();
      const auto cut = [&](const VersionVector& vv) {
        // Gives the offset inside the change at which `vv` ends, held to [0, len]. For a change at
        // counter 10 with length 5, a version at 12 gives 2 and one at 20 gives 5, so slice(2, 5)
        // keeps counters 12 to 14.
        return static_cast<std::size_t>(std::clamp<std::int64_t>(
            std::int64_t{vv.get(change.id.peer).value_or(0)} - change.id.counter, 0, len));
      };
      const std::size_t from = cut(from_vv);
      const std::size_t to = cut(to_vv);
      // This test precedes the comparison of the cuts, so a change without ops never trips the
      // assertion.
      if (change.ops.empty()) {
        continue;
      }
      if (from == to) {
        if (assert_not_empty) {
          base::panic("assertion `left != right` failed\n  left: " + std::to_string(from) +
                      "\n right: " + std::to_string(to));
        }
        continue;
      }
      out.insert_change_inner(change.slice(from, to), false, false, nullptr);
    }
  }
}

bytes::BytesSlice ChangeStore::export_from(const VersionVector& start_vv,
                                           const Frontiers& start_frontiers,
                                           const VersionVector& latest_vv,
                                           const Frontiers& latest_frontiers) {
  store_log::span("export_from", [&] {
    return std::vector<store_log::Field>{{"start_vv", to_debug_string(start_vv)},
                                         {"start_frontiers", to_debug_string(start_frontiers)},
                                         {"latest_vv", to_debug_string(latest_vv)},
                                         {"latest_frontiers", to_debug_string(latest_frontiers)}};
  });
  ChangeStore out = new_mem(arena_, merge_interval_);
  copy_changes_into(out, start_vv, latest_vv, false);
  {
    std::lock_guard kv(out.external_kv_->mutex);
    set_or_stop(*out.external_kv_->store, kSvKey, start_vv.encode());
    set_or_stop(*out.external_kv_->store, kSfKey, start_frontiers.encode());
    auto inner = out.inner_->lock();
    inner->start_frontiers = start_frontiers;
    // The start must be in place before the flush, which reads start_vv to decide whether the
    // stored blocks have to match the full version.
    inner->start_vv = ImVersionVector::from_vv(start_vv);
  }
  out.flush_and_compact(latest_vv, latest_frontiers);
  return export_or_stop(out.external_kv_);
}

// Builds the image in a temporary store and leaves this store's flush state alone. No start
// version is set on `out`, and a copied change that trims to nothing is a panic here, unlike in
// export_from.
bytes::BytesSlice ChangeStore::fork_changes_up_to(const ImVersionVector& start,
                                                  const Frontiers& frontiers,
                                                  const VersionVector& vv) {
  ChangeStore out = new_mem(arena_, merge_interval_);
  if (!vv.empty()) {
    copy_changes_into(out, VersionVector::from_im_vv(start), vv, true);
  }
  out.flush_and_compact(vv, frontiers);
  return export_or_stop(out.external_kv_);
}

}  // namespace dorv::internal
