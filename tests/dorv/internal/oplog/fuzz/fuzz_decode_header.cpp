// Fuzzes decode_header: whatever the bytes, a header or an error, never a
// stop. A header has the block's own peer first in its peer table, one start
// counter per change beside the end counter, rising, one dependency set and
// one lamport per change, every dependency's peer in the table, and its key
// and container tables unfilled.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/oplog/block_encode.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = internal::decode_header(bytes::ByteView(data, size));
  if (!decoded) {
    return 0;
  }
  const internal::ChangesBlockHeader& h = **decoded;
  const std::size_t n = h.change_count;
  if (n == 0 || h.peers.empty() || h.peer != h.peers[0] || h.counters.size() != n + 1 ||
      h.counters[0] != h.counter || !std::is_sorted(h.counters.begin(), h.counters.end()) ||
      h.deps.size() != n || h.lamports.size() != n || h.keys.get() != nullptr ||
      h.cids.get() != nullptr) {
    std::abort();
  }
  for (const auto& deps : h.deps) {
    deps.for_each([&](common::ID dep) {
      if (std::find(h.peers.begin(), h.peers.end(), dep.peer) == h.peers.end()) {
        std::abort();
      }
    });
  }
  return 0;
}
