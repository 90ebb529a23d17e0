// Fuzzes decode_cids: whatever the bytes, a header with its key and container
// tables filled or an error, never a stop. Handing in the header decode_header
// gives fills that header with the same tables, and asking again leaves them
// as they are.
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/oplog/block_encode.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bytes::ByteView bytes(data, size);
  auto alone = internal::decode_cids(bytes);
  auto header = internal::decode_header(bytes);
  if (!header) {
    if (alone) {
      std::abort();  // tables are read only after the header
    }
    return 0;
  }
  auto given = internal::decode_cids(bytes, *header);
  if (alone.has_value() != given.has_value()) {
    std::abort();
  }
  if (!alone) {
    return 0;
  }
  const auto* keys = (*given)->keys.get();
  const auto* cids = (*given)->cids.get();
  if (*given != *header || keys == nullptr || cids == nullptr || (*alone)->keys.get() == nullptr ||
      *(*alone)->keys.get() != *keys || (*alone)->cids.get() == nullptr ||
      *(*alone)->cids.get() != *cids) {
    std::abort();
  }
  auto again = internal::decode_cids(bytes, *header);
  if (!again || (*again)->keys.get() != keys || (*again)->cids.get() != cids) {
    std::abort();
  }
  return 0;
}
