// `MapState`: the current content of a map container: for every key ever
// set, the winning write (`MapValue`: its value, or none for a deleted key,
// with the Lamport time and peer that wrote it), so later writes are ordered
// against deleted keys too. Entries are kept in key order (byte-wise order
// of the key text, a prefix first): a sorted vector up to 4 entries, an
// ordered map from the 5th on and back below 5. An index from each child
// container held as a value to its key (a vector up to 4 pairs, a hash map
// from the 5th on and back below 5) tells where a child hangs.
//
// Snapshot bytes, in order, every list in key order:
// - value: the count of keys with a value (LEB128), then per key its text
//   (LEB128 length and UTF-8) and its value in serialized form;
// - the keys without a value: the count, then each key's text;
// - peer table: the count, then each peer as 8 bytes little-endian, in order
//   of first appearance over all entries;
// - per entry, deleted keys included: its peer's index in the table and its
//   Lamport time, both LEB128.
// The value part alone gives the map's value without building the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/delta/map_delta.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"
#include "dorv/internal/state/state_context.h"

namespace dorv::internal::state {

// Which key holds each child container.
class ChildContainers {
 public:
  static constexpr std::size_t kMaxVectorLen = 4;

  std::optional<common::InternalString> get(const common::ContainerID& id) const;
  // Records that `key` holds `id`.
  void insert(const common::ContainerID& id, const common::InternalString& key);
  // The removed pair's key.
  std::optional<common::InternalString> remove(const common::ContainerID& id);
  std::size_t size() const;

 private:
  friend struct MapStateTestAccess;
  using Pairs = std::vector<std::pair<common::ContainerID, common::InternalString>>;
  using Hashed =
      std::unordered_map<common::ContainerID, common::InternalString, common::ContainerIDHash>;
  std::variant<Pairs, Hashed> v_;
};

// Key order, and lookups by text without making an InternalString.
struct KeyLess {
  using is_transparent = void;
  bool operator()(const common::InternalString& a, const common::InternalString& b) const {
    return a.as_str() < b.as_str();
  }
  bool operator()(const common::InternalString& a, std::string_view b) const {
    return a.as_str() < b;
  }
  bool operator()(std::string_view a, const common::InternalString& b) const {
    return a < b.as_str();
  }
};

// The value part read on its own: keys in key order.
using MapValueTable = std::map<common::InternalString, common::DorvValue, KeyLess>;

class MapState {
 public:
  static constexpr std::size_t kMaxVectorLen = 4;

  explicit MapState(ContainerIdx idx) : idx_(idx) {}

  ContainerIdx container_idx() const { return idx_; }
  // The keys with a value.
  std::size_t size() const { return size_; }
  // Entries, deleted keys included.
  std::size_t entry_count() const;

  // Sets key's entry; answers the entry it replaced.
  std::optional<MapValue> insert(const common::InternalString& key, MapValue value);
  // Removes key's entry altogether.
  void remove(const common::InternalString& key);
  // The key's value; none for an absent or deleted key.
  std::optional<common::DorvValue> get(std::string_view key) const;
  const MapValue* get_entry(std::string_view key) const;
  // Calls f(const InternalString&, const MapValue&) for every entry in key
  // order, deleted keys included.
  template <typename F>
  void for_each(F&& f) const;

  // The container state operations.
  void apply_diff(const InternalDiff& diff, const StateDiffContext& ctx);
  LocalOpOutcome apply_local_op(const RawOp& raw, const Op& op);
  common::DorvValue get_value() const;
  std::optional<common::InternalString> get_child_index(const common::ContainerID& id) const {
    return children_.get(id);
  }
  bool contains_child(const common::ContainerID& id) const {
    return get_child_index(id).has_value();
  }
  bool is_state_empty() const { return entry_count() == 0; }

  // Snapshot bytes.
  void encode_snapshot_fast(std::vector<std::uint8_t>& out) const;
  // The value part: "Decode map value failed".
  static std::expected<std::pair<MapValueTable, bytes::ByteView>, common::DorvError>
  decode_value_as_btree_map(bytes::ByteView bytes);
  // `value` is the map of the value part, `rest` the bytes after it.
  static std::expected<MapState, common::DorvError> decode_snapshot_fast(
      ContainerIdx idx, const common::DorvValue& value, bytes::ByteView rest);

 private:
  friend struct MapStateTestAccess;
  using Pairs = std::vector<std::pair<common::InternalString, MapValue>>;
  using Ordered = std::map<common::InternalString, MapValue, KeyLess>;

  // Drops id from the child index when it is recorded under `key`.
  void forget_child(const common::DorvValue& value, const common::InternalString& key);

  ContainerIdx idx_;
  std::variant<Pairs, Ordered> entries_;
  ChildContainers children_;
  std::size_t size_ = 0;
};

template <typename F>
void MapState::for_each(F&& f) const {
  if (const auto* v = std::get_if<Pairs>(&entries_)) {
    for (const auto& [key, value] : *v)
      f(key, value);
    return;
  }
  for (const auto& [key, value] : std::get<Ordered>(entries_))
    f(key, value);
}

}  // namespace dorv::internal::state
