// The change store's loaders: stored blocks enter the map from the key-value
// store when an id at or below them, or a range of them, is asked for. Keys
// of another length than 12 are the meta keys and are skipped.
#include <limits>

#include "dorv/internal/oplog/change_store.h"
#include "store_log.h"

namespace dorv::internal {

using common::ID;

namespace {

// Fills the map with stored blocks on demand, leaving their changes to be parsed later by
// ensure_parsed. The loaders scan the key-value store under its mutex and the map's lock, skip
// meta keys, and pass keys the map lacks to load_block. Blocks already in the map are left alone,
// since they may hold changes not yet flushed. A block that does not decode is logged and stays
// out of the map.
bool is_block_key(bytes::ByteView key) {
  return key.size() == 12;
}

ID key_id(bytes::ByteView key) {
  return *ID::from_bytes(key);
}

kv_store::Bound key_bound(ID id, bool included) {
  const auto key = id.to_bytes();
  return included ? kv_store::Bound::included(key) : kv_store::Bound::excluded(key);
}

}  // namespace

// Overwrites any entry under the key, so callers check the map first, and they hold its lock. The
// returned pointer leads into the map and is null when decoding fails.
std::shared_ptr<ChangesBlock>* ChangeStore::load_block(ChangeStoreInner& inner, bytes::ByteView key,
                                                       const bytes::BytesSlice& value) const {
  const ID id = key_id(key);
  auto block = ChangesBlock::from_bytes(value);
  if (!block) {
    store_log::warn_block("failed to decode external change block", id, block.error());
    return nullptr;
  }
  auto& slot = inner.parsed_blocks[id];
  slot = std::make_shared<ChangesBlock>(std::move(*block));
  return &slot;
}

bool ChangeStore::ensure_parsed(std::shared_ptr<ChangesBlock>& block, const char* warning) const {
  SharedArena arena = arena_;
  auto parsed = ChangesBlock::ensure_changes(block, arena);
  if (!parsed) {
    store_log::warn_block(warning, block->key(), parsed.error());
    return false;
  }
  return true;
}

void ChangeStore::ensure_id_lte(ID id) const {
  std::lock_guard kv(external_kv_->mutex);
  auto inner = inner_->lock();
  auto scan =
      external_kv_->store->scan(kv_store::Bound::unbounded(), key_bound(id, /*included=*/true));
  for (;;) {
    auto entry = scan->next_back();
    if (!entry || !*entry) {
      return;
    }
    const auto& [key, value] = **entry;
    if (!is_block_key(key.bytes())) {
      continue;
    }
    const ID found = key_id(key.bytes());
    // The first block key met going down settles the matter: if it belongs to another peer, this
    // peer has no stored block at or below `id`.
    if (found.peer == id.peer && !inner->parsed_blocks.contains(found)) {
      load_block(*inner, key.bytes(), value);
    }
    return;
  }
}

void ChangeStore::ensure_block_loaded_in_range(std::optional<ID> start, bool start_included,
                                               std::optional<ID> end, bool end_included) const {
  std::optional<ID> start_id;
  if (start) {
    start_id = *start;
    // An excluded start means the range begins one counter later; the greatest counter is left as
    // it is, since adding one would overflow.
    if (!start_included && start_id->counter < std::numeric_limits<common::Counter>::max()) {
      ++start_id->counter;
    }
  }
  bool block_at_start = false;
  {
    std::lock_guard kv(external_kv_->mutex);
    auto inner = inner_->lock();
    auto scan = external_kv_->store->scan(
        start ? key_bound(*start, start_included) : kv_store::Bound::unbounded(),
        end ? key_bound(*end, end_included) : kv_store::Bound::unbounded());
    for (;;) {
      auto entry = scan->next();
      if (!entry || !*entry) {
        break;
      }
      const auto& [key, value] = **entry;
      if (!is_block_key(key.bytes())) {
        continue;
      }
      const ID id = key_id(key.bytes());
      if (!inner->parsed_blocks.contains(id)) {
        load_block(*inner, key.bytes(), value);
      }
      block_at_start = block_at_start || (start_id && id == *start_id);
    }
  }
  // Keys are first counters, so the scan misses a block that begins before the range and reaches
  // into it. For the range 40 to 60 and a block [0, 100), the scan finds nothing and this call
  // loads the block at 0. It takes both locks itself, so the scope above has to close first.
  if (start_id && !block_at_start) {
    ensure_id_lte(*start_id);
  }
}

}  // namespace dorv::internal
