// The peer under which a version of a note makes its edits, derived from the
// id of the device the version comes from, so that one device keeps one peer
// across merges.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::sync::merge {

// The 64-bit FNV-1a hash of the device id's UTF-8 bytes with bit 63 cleared.
// The empty id gives 0x4bf29ce484222325.
std::uint64_t peer_id_of(std::string_view device_id);

// The peer of the remote version when both versions would otherwise edit
// under one peer: the same hash over the device id's bytes followed by one
// byte 0x00, bit 63 cleared.
std::uint64_t second_peer_id_of(std::string_view device_id);

}  // namespace tarnwick::sync::merge
