// Pieces the container states' snapshot codecs share: the value section of
// the list kinds and the peer table.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/rows.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/value.h"

namespace dorv::internal::state {

// The value section of a list or movable list: the count (LEB128), then
// each value in its serialized form.
void write_value_section(std::vector<std::uint8_t>& out, std::span<const common::DorvValue> values);
// The list value it holds and the bytes after it; "Decode list value failed".
std::expected<std::pair<common::DorvValue, bytes::ByteView>, common::DorvError> read_value_section(
    bytes::ByteView bytes);

// The count (LEB128), then each peer as 8 bytes little-endian.
void write_peer_table(std::vector<std::uint8_t>& out, std::span<const common::PeerID> peers);

// The Lamport time minus the counter, as the snapshots store it (wrapping in
// 32 bits; the readers refuse what does not come back).
inline std::int32_t lamport_sub_counter(common::Lamport lamport, common::Counter counter) {
  return static_cast<std::int32_t>(lamport - static_cast<std::uint32_t>(counter));
}

// "{context}: peer index out of range" unless index < peers.size().
std::expected<common::PeerID, common::DorvError> peer_at(std::span<const common::PeerID> peers,
                                                         std::uint64_t index,
                                                         std::string_view context);

// The full id of a row of peer index, counter and Lamport time minus
// counter: the peer checked against the table, the Lamport time by
// decode_lamport_from_delta.
std::expected<common::IdFull, common::DorvError> id_full_of(const columnar::EncodedListId& row,
                                                            std::span<const common::PeerID> peers,
                                                            std::string_view context);

}  // namespace dorv::internal::state
