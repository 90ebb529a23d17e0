// The readers the container states' snapshot decoders share. Each takes the
// decoder's context text ("Decode list state failed") and answers
// `DecodeError("{context}: {problem}")` on failure, advancing the input past
// what it read on success.
//
// Peer table: an unsigned LEB128 count n, then n peer ids of 8 bytes each,
// little-endian.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/value.h"

namespace dorv::internal::state {

// "invalid peer table length" (the count does not read as a 64-bit LEB128),
// "peer table byte length overflow" (n >= 2^61), "truncated peer table".
std::expected<std::vector<common::PeerID>, common::DorvError> decode_peer_table(
    bytes::ByteView& input, std::string_view context);

// An unsigned LEB128 of at most 64 bits; "invalid integer".
std::expected<std::uint64_t, common::DorvError> read_state_leb_u64(bytes::ByteView& input,
                                                                   std::string_view context);

// counter + delta in 32-bit signed arithmetic, as a Lamport time: "negative
// counter", "lamport overflow", "negative lamport".
std::expected<common::Lamport, common::DorvError> decode_lamport_from_delta(
    common::Counter counter, std::int32_t delta, std::string_view context);

common::DorvError state_decode_error(std::string_view text);

// Whether a container's visible value is the empty value of its type: for
// text an empty string, for a tree an empty list, for maps and lists an empty
// binary, string, list or map. Never for an unknown type.
bool visible_container_value_is_empty(common::ContainerType type, const common::DorvValue& value);

}  // namespace dorv::internal::state
