// KvStore: the engine's ordered store of byte keys and byte values, and its
// shared, mutex-guarded handle. An empty value is a removal marker: a key
// whose current value is empty is absent.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "dorv/kv_store/bound.h"
#include "dorv/kv_store/shared_bytes.h"

namespace dorv::kv {

using KvPair = std::pair<SharedBytes, SharedBytes>;

// A two-ended walk over (key, value) pairs. It reads the store in place, so
// it stays valid only while the store is neither changed nor dropped.
class KvScan {
 public:
  virtual ~KvScan() = default;
  virtual std::optional<KvPair> next() = 0;
  virtual std::optional<KvPair> next_back() = 0;
  // Skips n pairs, then yields the next one.
  std::optional<KvPair> nth(std::size_t n);
  std::optional<KvPair> nth_back(std::size_t n);
};

struct LockedKvStore;
using KvStoreHandle = std::shared_ptr<LockedKvStore>;

class KvStore {
 public:
  virtual ~KvStore() = default;

  virtual std::string debug() const = 0;
  virtual std::optional<SharedBytes> get(ByteView key) const = 0;
  virtual void set(ByteView key, SharedBytes value) = 0;
  virtual bool compare_and_swap(ByteView key, std::optional<ByteView> expected,
                                SharedBytes new_value) = 0;
  virtual std::optional<SharedBytes> remove(ByteView key) = 0;
  virtual bool contains_key(ByteView key) const = 0;
  virtual std::unique_ptr<KvScan> scan(const Bound& start, const Bound& end) const = 0;
  virtual std::size_t len() const = 0;
  virtual bool is_empty() const = 0;
  virtual std::size_t size() const = 0;
  // The store as one image (empty when there is nothing to export), or the
  // error text when no image can hold it; the store is then unchanged.
  virtual std::expected<SharedBytes, std::string> export_all() = 0;
  virtual std::expected<void, std::string> import_all(SharedBytes bytes) = 0;
  virtual std::expected<void, std::string> import_all_unchecked(SharedBytes bytes) = 0;
  virtual KvStoreHandle clone_store() const = 0;
};

// How the engine holds a store: every operation runs under the mutex.
struct LockedKvStore {
  explicit LockedKvStore(std::unique_ptr<KvStore> s) : store(std::move(s)) {}
  std::mutex mutex;
  std::unique_ptr<KvStore> store;
};

}  // namespace dorv::kv
