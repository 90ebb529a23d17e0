// Fuzzes decode_snapshot_for_updates, a history image received as an update
// against a known version: the first two bytes are the known counter of
// peers 0 to 255 (one shared value), the rest is the image's entries
// (image_entries.h). Whatever the entries, changes or an error, never a
// stop; every change kept lies beyond the known counter of its peer.
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/oplog/change_store.h"
#include "image_entries.h"
#include "known_version.h"

using namespace dorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const auto known = fuzzing::KnownVersion::read(data);
  internal::SharedArena arena;
  const auto changes = internal::ChangeStore::decode_snapshot_for_updates(
      fuzzing::image_of_entries(data + 2, size - 2), arena, known.vv);
  if (changes) {
    known.check(*changes);
  }
  return 0;
}
