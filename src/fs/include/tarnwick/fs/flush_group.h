// Brings written files to the disk, several writers at once. A writer alone
// flushes its own file's data; writers that ask while another flush runs
// wait for it and then share one flush of the whole file system their files
// are on, so a thousand small files written together cost a few disk-cache
// flushes instead of a thousand. Each writer still returns only once its own
// data is on the disk.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs {

class FlushGroup {
 public:
  // How one round brings the files to the disk: `own` flushes the one file
  // `fd` (the writer was alone), `all` the file system `fd` is on. Both
  // answer 0 or an error number. `asked`, when set, is told each time a
  // writer has taken its turn and waits for a round, with the group's lock
  // held. Replaced only by tests.
  struct Flushes {
    int (*own)(int fd);
    int (*all)(int fd);
    void (*asked)() = nullptr;
  };
  static Flushes system_flushes();

  explicit FlushGroup(Flushes flushes = system_flushes()) : flushes_(flushes) {}
  FlushGroup(const FlushGroup&) = delete;
  FlushGroup& operator=(const FlushGroup&) = delete;

  // Blocks until the data written to `fd` before the call is on the disk.
  // When the shared flush fails, every writer it covered flushes its own
  // file, so each one sees its own file's error.
  std::expected<void, FsError> flush(int fd);

  // The group shared by every atomic write of the process.
  static FlushGroup& shared();

 private:
  // The writers of one file system: tickets are handed out in order, `done`
  // is the highest ticket whose writer a finished round answered. After a
  // shared flush failed once, the file system's writers flush alone.
  struct Device {
    std::uint64_t asked = 0;
    std::uint64_t done = 0;
    bool running = false;
    bool shared_failed = false;
  };

  Flushes flushes_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::map<dev_t, Device> devices_;
};

}  // namespace tarnwick::fs
