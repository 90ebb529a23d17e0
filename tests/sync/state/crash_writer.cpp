// The child of the crash test: saves the state, two pending changes, a
// prepared mutation and a snapshot of one vault in a loop, version after
// version, until it is killed. It says "ready" on standard output before its
// first save and writes one byte there after each save, so the test can let
// it get some saves done before the kill however loaded the machine is.
//   sync_state_crash_writer ROOT FIRST_VERSION
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "crash_record.h"
#include "tarnwick/sync/state/state_store.h"

namespace {

using namespace tarnwick::sync::state_store;

std::expected<void, SyncStateError> save_step(const SyncStateRoot& root, std::uint64_t version,
                                              int step) {
  switch (step) {
    case 0:
      return sync_state_save("v", crash::record_text("state", version), root);
    case 1:
      return sync_pending_save("v", "a", crash::record_text("pending a", version), root);
    case 2:
      return sync_pending_save("v", "b", crash::record_text("pending b", version), root);
    case 3:
      return sync_prepared_save("v", "m", crash::record_text("prepared m", version), root);
    default: {
      auto saved = sync_snapshot_save("v", "d", crash::record_text("snapshot d", version), root,
                                      [] { return std::chrono::system_clock::now(); });
      if (!saved)
        return std::unexpected(std::move(saved.error()));
      return {};
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sync_state_crash_writer ROOT FIRST_VERSION\n";
    return 2;
  }
  const SyncStateRoot root(argv[1]);
  std::cout << "ready" << std::endl;
  for (std::uint64_t version = std::strtoull(argv[2], nullptr, 10);; ++version) {
    for (int step = 0; step < 5; ++step) {
      if (auto saved = save_step(root, version, step); !saved) {
        std::cerr << saved.error().detail() << "\n";
        return 1;
      }
      const char done = '.';
      if (::write(STDOUT_FILENO, &done, 1) != 1)
        return 1;
    }
  }
}
