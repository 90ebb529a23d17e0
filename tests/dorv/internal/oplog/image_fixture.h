// What the tests of the change store's byte forms share: an image built entry
// by entry (so a case can write a wrong key, a broken block or odd meta
// values), blocks encoded from changes, a way to damage a block the store
// holds, and the warnings of the store caught from the diagnostics sink.
#pragma once

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/base/diagnostics.h"
#include "dorv/internal/oplog/block_encode.h"
#include "dorv/internal/oplog/change_store.h"
#include "dorv/kv_store/mem_store.h"

namespace dorv::internal {

// Writes straight into a store's key-value layer, as a store whose content
// went bad under the history would read.
struct ChangeStoreTestAccess {
  static void put(ChangeStore& store, bytes::ByteView key, std::vector<std::uint8_t> value) {
    std::lock_guard kv(store.external_kv_->mutex);
    if (!store.external_kv_->store->set(key, bytes::BytesSlice::from_vector(std::move(value)))) {
      std::abort();
    }
  }
};

}  // namespace dorv::internal

namespace dorv::internal::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes key_of(common::ID id) {
  const auto key = id.to_bytes();
  return {key.begin(), key.end()};
}

inline Bytes text_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

struct ImageBuilder {
  std::map<Bytes, Bytes> entries;

  // The changes as one block under the id of the first (or `key`).
  ImageBuilder& block(const std::vector<Change>& changes, const SharedArena& arena,
                      std::optional<common::ID> key = std::nullopt) {
    entries[key_of(key.value_or(changes.front().id))] = encode_block(changes, arena);
    return *this;
  }
  ImageBuilder& raw(Bytes key, Bytes value) {
    entries[std::move(key)] = std::move(value);
    return *this;
  }
  ImageBuilder& meta(std::string_view key, Bytes value) {
    return raw(text_bytes(key), std::move(value));
  }
  ImageBuilder& versions(const VersionVector& vv, const Frontiers& frontiers) {
    meta("vv", vv.encode());
    return meta("fr", frontiers.encode());
  }
  ImageBuilder& start(const VersionVector& vv, const Frontiers& frontiers) {
    meta("sv", vv.encode());
    return meta("sf", frontiers.encode());
  }

  bytes::BytesSlice image() const {
    auto kv = kv_store::MemKvStore::new_shared();
    for (const auto& [key, value] : entries) {
      (void)kv->store->set(key, bytes::BytesSlice::from_vector(value));
    }
    return *kv->store->export_all();
  }
};

// The store's warnings while it lives.
class CapturedWarnings {
 public:
  CapturedWarnings() {
    previous_ =
        base::set_diagnostic_sink([this](std::string_view note) { notes_.emplace_back(note); });
  }
  ~CapturedWarnings() { base::set_diagnostic_sink(std::move(previous_)); }
  CapturedWarnings(const CapturedWarnings&) = delete;
  CapturedWarnings& operator=(const CapturedWarnings&) = delete;

  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::vector<std::string> notes_;
  base::DiagnosticSink previous_;
};

}  // namespace dorv::internal::testing
