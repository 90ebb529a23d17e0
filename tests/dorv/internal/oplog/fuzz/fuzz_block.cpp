// Fuzzes the change-block decoders. Whatever the bytes, each answers a value
// or an error: decode_block_range, decode_header, decode_cids, and
// decode_block into a fresh arena with and without the decoded header. A
// block that decodes encodes again to bytes that decode to a block encoding
// to those same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/internal/oplog/block_encode.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes::ByteView bytes(data, size);
  (void)internal::decode_block_range(bytes);
  (void)internal::decode_header(bytes);
  auto header = internal::decode_cids(bytes);
  if (header) {
    internal::SharedArena arena;
    (void)internal::decode_block(bytes, arena, *header);
  }
  internal::SharedArena arena;
  auto changes = internal::decode_block(bytes, arena);
  if (!changes) {
    return 0;
  }
  if (changes->empty() || !header) {
    std::abort();  // a block that decodes has changes and a header
  }
  const auto first = internal::encode_block(*changes, arena);
  internal::SharedArena again;
  auto reread = internal::decode_block(first, again);
  if (!reread || internal::encode_block(*reread, again) != first) {
    std::abort();
  }
  return 0;
}
