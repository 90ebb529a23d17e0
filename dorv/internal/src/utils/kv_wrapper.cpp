/*
 * Wraps a key-value store behind a mutex, so that each call works on it as one step. Simple calls
 * lock and pass straight on to the store. The bulk calls read all pairs with one full scan, choose
 * keys from that copy and then remove them, all under the same lock. Errors of the store are
 * returned to the caller, and a bulk removal that fails midway is not undone.
 */
#include "dorv/internal/utils/kv_wrapper.h"

#include <mutex>

#include "dorv/kv_store/mem_store.h"

namespace dorv::internal {

using kv_store::Bound;
using kv_store::KvPair;
using kv_store::KvStore;

namespace {

// An empty pair marks the end of the scan. An error on the way discards what was read so far, so
// callers never work on a partial list.
kv_store::KvResult<std::vector<KvPair>> scan_all(const KvStore& store) {
  std::vector<KvPair> out;
  const auto scan = store.scan(Bound::unbounded(), Bound::unbounded());
  while (true) {
    auto pair = scan->next();
    if (!pair) {
      return std::unexpected(std::move(pair.error()));
    }
    if (!*pair) {
      return out;
    }
    out.push_back(std::move(**pair));
  }
}

// Keys are collected first and removed after the scan, never during it.
kv_store::KvResult<void> remove_all(KvStore& store, const std::vector<bytes::BytesSlice>& keys) {
  for (const auto& key : keys) {
    // Stops at the first failure. Keys removed before it stay removed.
    if (auto removed = store.remove(key.bytes()); !removed) {
      return std::unexpected(std::move(removed.error()));
    }
  }
  return {};
}

}  // namespace

KvWrapper KvWrapper::new_mem() {
  return KvWrapper(kv_store::MemKvStore::new_shared());
}

kv_store::KvResult<std::optional<bytes::BytesSlice>> KvWrapper::get(bytes::ByteView key) const {
  std::lock_guard lock(store_->mutex);
  return store_->store->get(key);
}

kv_store::KvResult<void> KvWrapper::insert(bytes::ByteView key, bytes::BytesSlice value) {
  std::lock_guard lock(store_->mutex);
  return store_->store->set(key, std::move(value));
}

kv_store::KvResult<std::optional<bytes::BytesSlice>> KvWrapper::remove(bytes::ByteView key) {
  std::lock_guard lock(store_->mutex);
  return store_->store->remove(key);
}

kv_store::KvResult<bool> KvWrapper::is_empty() const {
  std::lock_guard lock(store_->mutex);
  return store_->store->empty();
}

std::expected<bytes::BytesSlice, common::DorvError> KvWrapper::export_all() const {
  std::lock_guard lock(store_->mutex);
  return store_->store->export_all();
}

std::expected<void, common::DorvError> KvWrapper::import(bytes::BytesSlice image) {
  std::lock_guard lock(store_->mutex);
  return store_->store->import_all(std::move(image));
}

kv_store::KvResult<std::vector<KvPair>> KvWrapper::scan_all_entries() const {
  std::lock_guard lock(store_->mutex);
  return scan_all(*store_->store);
}

// The key bytes are copied into the set, so it does not depend on the store after the lock is
// released.
kv_store::KvResult<KeySet> KvWrapper::keys() const {
  std::lock_guard lock(store_->mutex);
  auto all = scan_all(*store_->store);
  if (!all) {
    return std::unexpected(std::move(all.error()));
  }
  KeySet out;
  for (const auto& [key, value] : *all) {
    out.emplace(key.begin(), key.end());
  }
  return out;
}

// Removes the entries whose key is not in the given set. An empty set keeps nothing and so clears
// the store.
kv_store::KvResult<void> KvWrapper::retain_keys(const KeySet& keys) {
  std::lock_guard lock(store_->mutex);
  auto all = scan_all(*store_->store);
  if (!all) {
    return std::unexpected(std::move(all.error()));
  }
  std::vector<bytes::BytesSlice> doomed;
  for (const auto& [key, value] : *all) {
    if (keys.empty() || !keys.contains(std::vector<std::uint8_t>(key.begin(), key.end()))) {
      doomed.push_back(key);
    }
  }
  return remove_all(*store_->store, doomed);
}

// Removes from this store the entries that the other one holds with the same key and the same
// value. The other store is only read.
kv_store::KvResult<void> KvWrapper::remove_same(const KvWrapper& other) {
  // With one store on both sides there is a single mutex, which must not be locked twice. Each
  // entry equals itself, so the result is an empty store.
  if (shares_store_with(other)) {
    std::lock_guard lock(store_->mutex);
    auto all = scan_all(*store_->store);
    if (!all) {
      return std::unexpected(std::move(all.error()));
    }
    std::vector<bytes::BytesSlice> keys;
    for (const auto& [key, value] : *all) {
      keys.push_back(key);
    }
    return remove_all(*store_->store, keys);
  }
  std::lock_guard other_lock(other.store_->mutex);
  std::lock_guard lock(store_->mutex);
  auto theirs = scan_all(*other.store_->store);
  if (!theirs) {
    return std::unexpected(std::move(theirs.error()));
  }
  std::vector<bytes::BytesSlice> same;
  for (const auto& [key, value] : *theirs) {
    const auto mine = store_->store->get(key.bytes());
    if (!mine) {
      return std::unexpected(std::move(mine.error()));
    }
    // A key that is absent here is skipped, and a key with a different value is kept.
    if (*mine && bytes::compare((*mine)->bytes(), value.bytes()) == 0) {
      same.push_back(key);
    }
  }
  return remove_all(*store_->store, same);
}

// The lock is held while the store is cloned, so no call through this wrapper can change it
// halfway.
KvWrapper KvWrapper::clone() const {
  std::lock_guard lock(store_->mutex);
  return KvWrapper(store_->store->clone_store());
}

}  // namespace dorv::internal
