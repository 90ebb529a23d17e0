// `KvWrapper`: the handle through which the engine works on a key-value store
// behind its mutex (the document state's container store, read, exported,
// trimmed and copied by the snapshot encoders). Every operation holds the
// store's lock for exactly its own duration; the two whole-store filters see
// and change the store under one lock. Copies of a wrapper share the store;
// `clone` makes an independent copy of it instead. Every operation answers
// the store's error (a damaged block, a refused key) and then changes nothing
// more.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/kv_store/kv_store.h"

namespace dorv::internal {

using KeySet = std::set<std::vector<std::uint8_t>>;  // bytewise order

class KvWrapper {
 public:
  explicit KvWrapper(kv_store::KvStoreHandle store) : store_(std::move(store)) {}
  // A wrapper over a new empty in-memory store.
  static KvWrapper new_mem();

  kv_store::KvResult<std::optional<bytes::BytesSlice>> get(bytes::ByteView key) const;
  kv_store::KvResult<void> insert(bytes::ByteView key, bytes::BytesSlice value);
  kv_store::KvResult<std::optional<bytes::BytesSlice>> remove(bytes::ByteView key);
  kv_store::KvResult<bool> is_empty() const;
  // The store's image, or the store's refusal.
  std::expected<bytes::BytesSlice, common::DorvError> export_all() const;
  // Loads an image, or answers the store's refusal unchanged.
  std::expected<void, common::DorvError> import(bytes::BytesSlice image);
  // Every entry, keys ascending.
  kv_store::KvResult<std::vector<kv_store::KvPair>> scan_all_entries() const;
  kv_store::KvResult<KeySet> keys() const;
  // Removes every entry whose key is not in `keys`.
  kv_store::KvResult<void> retain_keys(const KeySet& keys);
  // Removes every entry that `other` holds with a byte-equal value. Over the
  // same store that is every entry. Two stores are locked other's first;
  // callers never run it on the same two wrappers in both directions at once.
  kv_store::KvResult<void> remove_same(const KvWrapper& other);
  // A wrapper over an independent copy of the store.
  KvWrapper clone() const;

  bool shares_store_with(const KvWrapper& other) const { return store_ == other.store_; }

 private:
  kv_store::KvStoreHandle store_;
};

}  // namespace dorv::internal
