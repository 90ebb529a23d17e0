// The child of the crash test: rewrites the same notes atomically in a loop,
// version after version, until it is killed. It says "ready" on standard
// output before its first write.
//   fs_crash_writer ROOT FIRST_VERSION NOTES...
#include <cstdlib>
#include <iostream>

#include "crash_note.h"
#include "tarnwick/fs/vault_files.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: fs_crash_writer ROOT FIRST_VERSION NOTES...\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::cout << "ready" << std::endl;
  for (std::uint64_t version = std::strtoull(argv[2], nullptr, 10);; ++version) {
    for (int i = 3; i < argc; ++i) {
      auto written = tarnwick::fs::write_atomically(
          root / argv[i], tarnwick::fs::crash::note_text(argv[i], version));
      if (!written) {
        std::cerr << written.error().display() << "\n";
        return 1;
      }
    }
  }
}
