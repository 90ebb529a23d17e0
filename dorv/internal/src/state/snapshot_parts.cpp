/*
 * Appends values and peer ids to a snapshot buffer as a count followed by the items, and reads
 * them back with checks. The writers extend the caller's vector; the readers return a decode error
 * in place of a result. Rows name their peers by index into the peer table, so id_full_of first
 * resolves that index through peer_at and then rebuilds the Lamport time from the counter and the
 * stored difference.
 */
#include "snapshot_parts.h"

#include <string>

#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/common/wire.h"
#include "dorv/internal/state/decode_readers.h"

namespace dorv::internal::state {

void write_value_section(std::vector<std::uint8_t>& out,
                         std::span<const common::DorvValue> values) {
  common::put_uleb128(out, values.size());
  for (const common::DorvValue& v : values)
    v.write_to(out);
}

std::expected<std::pair<common::DorvValue, bytes::ByteView>, common::DorvError> read_value_section(
    bytes::ByteView bytes) {
  common::WireReader in(bytes);
  const auto n = in.count(1);
  if (!n)
    return std::unexpected(state_decode_error("Decode list value failed"));
  std::vector<common::DorvValue> values;
  values.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) {
    auto v = common::DorvValue::read_from(in);
    // One unreadable value fails the whole section: the values read so far are dropped.
    if (!v)
      return std::unexpected(state_decode_error("Decode list value failed"));
    values.push_back(std::move(*v));
  }
  // in.rest() is taken after the last value was read, so the view starts at the first byte behind
  // the section.
  return std::pair{common::DorvValue(std::move(values)), in.rest()};
}

void write_peer_table(std::vector<std::uint8_t>& out, std::span<const common::PeerID> peers) {
  common::put_uleb128(out, peers.size());
  for (const common::PeerID p : peers)
    common::put_le(out, p);
}

std::expected<common::PeerID, common::DorvError> peer_at(std::span<const common::PeerID> peers,
                                                         std::uint64_t index,
                                                         std::string_view context) {
  // Compared in 64 bits before the cast below, so a huge index cannot be cut down to a valid one
  // where std::size_t is narrower.
  if (index >= peers.size())
    return std::unexpected(state_decode_error(std::string(context) + ": peer index out of range"));
  return peers[static_cast<std::size_t>(index)];
}

std::expected<common::IdFull, common::DorvError> id_full_of(const columnar::EncodedListId& row,
                                                            std::span<const common::PeerID> peers,
                                                            std::string_view context) {
  // The peer is checked first, so a row with both a bad peer index and a bad Lamport time reports
  // the peer.
  auto peer = peer_at(peers, row.peer_idx, context);
  if (!peer)
    return std::unexpected(std::move(peer.error()));
  auto lamport = decode_lamport_from_delta(row.counter, row.lamport_sub_counter, context);
  if (!lamport)
    return std::unexpected(std::move(lamport.error()));
  return common::IdFull{*peer, *lamport, row.counter};
}

}  // namespace dorv::internal::state
