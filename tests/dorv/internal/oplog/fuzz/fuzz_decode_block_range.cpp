// Fuzzes decode_block_range: whatever the bytes, the two ranges or an error,
// never a stop. Where the block's header decodes too, the counter range is
// the one the header's counters span.
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/oplog/block_encode.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes::ByteView bytes(data, size);
  auto range = internal::decode_block_range(bytes);
  auto header = internal::decode_header(bytes);
  if (!header) {
    return 0;
  }
  if (!range || range->counter_start != static_cast<std::uint32_t>((*header)->counters.front()) ||
      range->counter_end != static_cast<std::uint32_t>((*header)->counters.back())) {
    std::abort();
  }
  return 0;
}
