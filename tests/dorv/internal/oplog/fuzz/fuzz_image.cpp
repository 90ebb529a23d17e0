// Fuzzes the import of a history image: whatever the bytes, opening them
// into an empty history answers an error or a history every question can be
// asked of without a stop: each operation's lamport and version, the lamport
// search back to it, the version of the frontiers, the changes of each peer,
// a walk over every change and a new image of the whole.
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/oplog/oplog.h"

using namespace dorv;
using internal::OpLog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OpLog log{internal::SharedArena(), internal::Configure()};
  if (!log.decode_change_store(bytes::BytesSlice::from_bytes({data, size}))) {
    return 0;
  }
  for (const auto& [peer, end] : log.vv()) {
    // Sample at most 64 operations a peer, the last one always.
    const common::Counter step = std::max<common::Counter>(1, end / 64);
    for (common::Counter c = end - 1; c >= 0; c -= step) {
      const common::ID id{peer, c};
      const auto lamport = log.get_lamport_at(id);
      (void)log.get_max_lamport_at(id);
      (void)log.dag().get_vv(id);
      if (lamport && log.idlp_to_id({peer, *lamport}) != id) {
        std::abort();  // the lamport search must find what it was asked for
      }
    }
    (void)log.change_store().iter_changes({peer, {0, end}});
  }
  (void)log.dag().frontiers_to_vv(log.frontiers());
  std::size_t changes = 0;
  log.change_store().visit_all_changes([&](const internal::Change&) { ++changes; });
  (void)log.change_store().encode_all(log.vv(), log.frontiers());
  return 0;
}
