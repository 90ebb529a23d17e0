// The snapshot bytes of a map state (the layout is in map_state.h).
#include <algorithm>
#include <string>
#include <unordered_set>

#include "dorv/base/panic.h"
#include "dorv/common/leb128.h"
#include "dorv/common/wire.h"
#include "dorv/internal/encoding/value_register.h"
#include "dorv/internal/state/decode_readers.h"
#include "dorv/internal/state/map_state.h"
#include "snapshot_parts.h"

namespace dorv::internal::state {

namespace {

constexpr std::string_view kContext = "Decode map state failed";

// A count of keys and that many key texts.
std::expected<std::vector<common::InternalString>, common::WireError> read_keys(
    common::WireReader& in) {
  // The count is followed directly by the keys, and the first key that fails to read ends the call
  // with its error, so a partial list is not handed back.
  const auto n = in.count(1);
  if (!n)
    return std::unexpected(n.error());
  std::vector<common::InternalString> keys;
  keys.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) {
    auto key = common::InternalString::read_from(in);
    if (!key)
      return std::unexpected(key.error());
    keys.push_back(std::move(*key));
  }
  return keys;
}

}  // namespace

// Entries go out in two groups, those with a value and then the bare keys of those without,
// followed by the peer table and one (peer index, lamport) pair per entry. With a=1, b deleted and
// c=2 the bytes hold 2, a, 1, c, 2, then 1, b, then the peers, then the pairs of a, b and c.
// decode_snapshot_fast reads the pairs in key text order, so for_each has to visit entries in that
// order.
void MapState::encode_snapshot_fast(std::vector<std::uint8_t>& out) const {
  common::put_uleb128(out, size_);
  for_each([&out](const common::InternalString& key, const MapValue& v) {
    if (v.value) {
      key.write_to(out);
      v.value->write_to(out);
    }
  });
  common::put_uleb128(out, entry_count() - size_);
  for_each([&out](const common::InternalString& key, const MapValue& v) {
    if (!v.value)
      key.write_to(out);
  });
  PeerRegister peers;
  // The pairs are buffered because registering their peers fills the table that must stand before
  // them.
  std::vector<std::uint8_t> writes;
  for_each([&](const common::InternalString&, const MapValue& v) {
    common::put_uleb128(writes, peers.register_value(v.peer));
    common::put_uleb128(writes, v.lamp);
  });
  write_peer_table(out, peers.values());
  out.insert(out.end(), writes.begin(), writes.end());
}

// Reads the value group and hands back the unread bytes, which begin at the count of keys without
// a value, the point where decode_snapshot_fast takes over.
std::expected<std::pair<MapValueTable, bytes::ByteView>, common::DorvError>
MapState::decode_value_as_btree_map(bytes::ByteView bytes) {
  const auto failed = [] { return std::unexpected(state_decode_error("Decode map value failed")); };
  common::WireReader in(bytes);
  const auto n = in.count(2);
  if (!n)
    return failed();
  MapValueTable table;
  for (std::size_t i = 0; i < *n; ++i) {
    auto key = common::InternalString::read_from(in);
    if (!key)
      return failed();
    auto value = common::DorvValue::read_from(in);
    if (!value)
      return failed();
    // A key written twice would lose one of its values.
    if (!table.try_emplace(std::move(*key), std::move(*value)).second)
      return failed();
  }
  return std::pair{std::move(table), in.rest()};
}

// A value of another kind is the caller's mistake and panics, while bytes that do not read come
// back as errors.
std::expected<MapState, common::DorvError> MapState::decode_snapshot_fast(
    ContainerIdx idx, const common::DorvValue& value, bytes::ByteView rest) {
  const auto* map = value.get<common::DorvMapValue>();
  if (!map)
    base::panic("broken invariant: a map snapshot's value is not a map");
  const auto none_failed = [] {
    return std::unexpected(state_decode_error("Decode map keys_with_none_value failed"));
  };
  common::WireReader in(rest);
  auto none_keys = read_keys(in);
  if (!none_keys)
    return none_failed();
  // The pointers refer into value, so no copy is made until an entry is built; null marks a key
  // without a value.
  std::vector<std::pair<common::InternalString, const common::DorvValue*>> keys;
  keys.reserve(map->get().size() + none_keys->size());
  for (const auto& [key, v] : map->get())
    keys.emplace_back(common::InternalString(key), &v);
  for (common::InternalString& key : *none_keys)
    keys.emplace_back(std::move(key), nullptr);
  // Sorting restores the order the pairs were written in, and brings equal keys side by side so
  // that comparing neighbours finds duplicates.
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return a.first.as_str() < b.first.as_str(); });
  // A deleted key listed twice, or also holding a value, is not a state.
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i].first == keys[i - 1].first)
      return none_failed();
  }
  bytes::ByteView tail = in.rest();
  auto peers = decode_peer_table(tail, kContext);
  if (!peers)
    return std::unexpected(std::move(peers.error()));
  MapState state(idx);
  for (auto& [key, v] : keys) {
    auto peer_index = read_state_leb_u64(tail, kContext);
    if (!peer_index)
      return std::unexpected(std::move(peer_index.error()));
    auto lamport = read_state_leb_u64(tail, kContext);
    if (!lamport)
      return std::unexpected(std::move(lamport.error()));
    // Checked before the cast, so 0x1'0000'0000 is refused here and does not reach the narrower
    // type.
    if (*lamport > 0xFFFF'FFFFull)
      return std::unexpected(state_decode_error(std::string(kContext) + ": lamport overflow"));
    auto peer = peer_at(*peers, *peer_index, kContext);
    if (!peer)
      return std::unexpected(std::move(peer.error()));
    std::optional<common::DorvValue> held;
    if (v)
      held = *v;
    // insert also counts the value in size_ and records a child container, so neither needs a
    // field in the snapshot.
    state.insert(key, MapValue{std::move(held), static_cast<common::Lamport>(*lamport), *peer});
  }
  // One pair per key must use up the bytes exactly; a remainder is an error.
  if (!tail.empty())
    return std::unexpected(state_decode_error(kContext));
  return state;
}

}  // namespace dorv::internal::state
