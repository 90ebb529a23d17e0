// KvStore: the engine's ordered store of byte keys and byte values, and its
// shared, mutex-guarded handle. An empty value is a removal marker: a key
// whose current value is empty is absent.
//
// Reads answer DecodeDataCorruptionError when the table block they need does
// not decode (damage that the import's checksums could not see); every other
// key stays readable. A store that met such a block refuses to export, so no
// image is ever written without the entries of that block.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/kv_store/bound.h"
#include "dorv/kv_store/limits.h"

namespace dorv::kv_store {

using KvPair = std::pair<bytes::BytesSlice, bytes::BytesSlice>;

template <class T>
using KvResult = std::expected<T, common::DorvError>;

// A two-ended walk over (key, value) pairs. It reads the store in place, so
// it stays valid only while the store is neither changed nor dropped. Each
// step answers the next pair, none at the end, or the error of a damaged
// block, after which the walk stays failed.
class KvScan {
 public:
  virtual ~KvScan() = default;
  virtual KvResult<std::optional<KvPair>> next() = 0;
  virtual KvResult<std::optional<KvPair>> next_back() = 0;
  // Skips n pairs, then yields the next one.
  KvResult<std::optional<KvPair>> nth(std::size_t n);
  KvResult<std::optional<KvPair>> nth_back(std::size_t n);
};

struct LockedKvStore;
using KvStoreHandle = std::shared_ptr<LockedKvStore>;

class KvStore {
 public:
  virtual ~KvStore() = default;

  virtual std::string debug() const = 0;
  virtual KvResult<std::optional<bytes::BytesSlice>> get(bytes::ByteView key) const = 0;
  // Refuses a key longer than kMaxKeySize with ArgErr, storing nothing; an
  // empty key is never stored.
  virtual KvResult<void> set(bytes::ByteView key, bytes::BytesSlice value) = 0;
  // Whether it stored; refuses a key longer than kMaxKeySize as set does.
  virtual KvResult<bool> compare_and_swap(bytes::ByteView key,
                                          std::optional<bytes::ByteView> expected,
                                          bytes::BytesSlice new_value) = 0;
  // The previous value; on an error nothing is removed.
  virtual KvResult<std::optional<bytes::BytesSlice>> remove(bytes::ByteView key) = 0;
  virtual KvResult<bool> contains_key(bytes::ByteView key) const = 0;
  virtual std::unique_ptr<KvScan> scan(const Bound& start, const Bound& end) const = 0;
  // The number of present keys.
  virtual KvResult<std::size_t> size() const = 0;
  virtual KvResult<bool> empty() const = 0;
  // Bytes held: keys and values of the memtable, and the tables' images.
  virtual std::size_t byte_size() const = 0;
  // The store as one image (empty when there is nothing to export), or the
  // error when no image can hold it or a table is damaged; the store is then
  // unchanged.
  virtual KvResult<bytes::BytesSlice> export_all() = 0;
  virtual KvResult<void> import_all(bytes::BytesSlice image) = 0;
  virtual KvResult<void> import_all_unchecked(bytes::BytesSlice image) = 0;
  virtual KvStoreHandle clone_store() const = 0;
};

// How the engine holds a store: every operation runs under the mutex.
struct LockedKvStore {
  explicit LockedKvStore(std::unique_ptr<KvStore> s) : store(std::move(s)) {}
  std::mutex mutex;
  std::unique_ptr<KvStore> store;
};

}  // namespace dorv::kv_store
