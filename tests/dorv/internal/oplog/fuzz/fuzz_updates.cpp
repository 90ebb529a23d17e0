// Fuzzes the readers of updates against a known version: the first byte
// picks the reader (even: one encoded block, decode_block_bytes; odd: a
// history image received as an update, decode_snapshot_for_updates), the
// next two bytes the known counter of peers 0 to 255 (one shared value), the
// rest is the input. Each answers changes or an error, never a stop, and
// every change kept lies beyond the known counter of its peer.
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/oplog/change_store.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const bool block = data[0] % 2 == 0;
  const common::Counter known = data[1] | (data[2] << 8);
  internal::VersionVector vv;
  for (common::PeerID peer = 0; peer < 256; ++peer) {
    vv.insert(peer, known);
  }
  const auto input = bytes::BytesSlice::from_bytes({data + 3, size - 3});
  internal::SharedArena arena;
  const auto changes = block ? internal::ChangeStore::decode_block_bytes(input, arena, vv)
                             : internal::ChangeStore::decode_snapshot_for_updates(input, arena, vv);
  if (!changes) {
    return 0;
  }
  for (const internal::Change& c : *changes) {
    if (c.id.peer < 256 && c.id.counter < known) {
      std::abort();
    }
  }
  return 0;
}
