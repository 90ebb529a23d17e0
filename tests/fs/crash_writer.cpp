// The child of the crash test: rewrites the same notes atomically in a loop,
// version after version, until it is killed. It says "ready" on standard
// output before its first write and writes one byte there after each note it
// has replaced, so the test can let it get some writes done before the kill
// however loaded the machine is.
//   fs_crash_writer ROOT FIRST_VERSION NOTES...
#include <unistd.h>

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
      const char done = '.';
      if (::write(STDOUT_FILENO, &done, 1) != 1)
        return 1;
    }
  }
}
