// Fuzzes decode_block into a fresh arena: whatever the bytes, changes or an
// error, never a stop. A block that decodes has a header, decodes to changes
// writing the same bytes when that header is handed in, and encodes to bytes
// that decode to a block encoding to those same bytes.
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/oplog/block_encode.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes::ByteView bytes(data, size);
  internal::SharedArena arena;
  auto changes = internal::decode_block(bytes, arena);
  if (!changes) {
    return 0;
  }
  auto header = internal::decode_header(bytes);
  if (changes->empty() || !header) {
    std::abort();  // a block that decodes has changes and a header
  }
  // A fresh arena fills alike, so the changes write the same bytes (compared
  // as bytes: a NaN value is never equal to itself).
  const auto first = internal::encode_block(*changes, arena);
  internal::SharedArena given;
  auto with_header = internal::decode_block(bytes, given, *header);
  if (!with_header || internal::encode_block(*with_header, given) != first) {
    std::abort();
  }
  internal::SharedArena again;
  auto reread = internal::decode_block(first, again);
  if (!reread || internal::encode_block(*reread, again) != first) {
    std::abort();
  }
  return 0;
}
