// The hash of a peer for the maps of versions: a bijective mix of the 64 bits
// (the finaliser of SplitMix64), so two peers never share a hash. The
// persistent vector relies on that: its trie needs no collision buckets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dorv/common/ids.h"

namespace dorv::internal {

constexpr std::uint64_t mix_peer(common::PeerID peer) {
  std::uint64_t z = peer + 0x9E37'79B9'7F4A'7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
  return z ^ (z >> 31);
}

struct PeerHash {
  std::size_t operator()(common::PeerID peer) const { return mix_peer(peer); }
};

}  // namespace dorv::internal
