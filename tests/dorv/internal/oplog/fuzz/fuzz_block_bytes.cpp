// Fuzzes decode_block_bytes, one encoded block read against a known version:
// the first two bytes are the known counter of peers 0 to 255 (one shared
// value), the rest is the block. Whatever the bytes, changes or an error,
// never a stop; every change kept lies beyond the known counter of its peer,
// and the changes follow one another in counter order.
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/oplog/change_store.h"
#include "known_version.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const auto known = fuzzing::KnownVersion::read(data);
  internal::SharedArena arena;
  const auto changes = internal::ChangeStore::decode_block_bytes(
      bytes::BytesSlice::from_bytes({data + 2, size - 2}), arena, known.vv);
  if (!changes) {
    return 0;
  }
  known.check(*changes);
  for (std::size_t i = 1; i < changes->size(); ++i) {
    const internal::Change& before = (*changes)[i - 1];
    const internal::Change& c = (*changes)[i];
    if (c.id.peer != before.id.peer || c.id.counter != before.end_counter()) {
      std::abort();  // one block holds one peer's run of changes
    }
  }
  return 0;
}
