// The kernel's side of watching a folder tree: change notifications for single
// folders (inotify), and the listing and status of entries. The tree watcher
// does all its file-system work through this seam, so tests can replace it to
// put faults in (a full event queue, the watch limit, vanished folders).
#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/watch/watch_error.h"

namespace tarnwick::watch {

// One notification as the kernel reports it: the watch it came from, the
// inotify mask bits (IN_CREATE, IN_ISDIR, IN_Q_OVERFLOW, …), the cookie that
// pairs the two halves of a rename, and the entry's name inside the watched
// folder (empty for events on the folder itself).
struct RawEvent {
  int watch = -1;
  std::uint32_t mask = 0;
  std::uint32_t cookie = 0;
  std::string name;
};

// What an entry looks like on disk, links not followed.
struct EntryState {
  bool folder = false;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const EntryState&, const EntryState&) = default;
};

struct ListedEntry {
  std::string name;
  EntryState state;
};

class NotifySystem {
 public:
  virtual ~NotifySystem() = default;

  // Starts watching one folder (not the folders below it). Answers the watch's
  // number, the same number again for a folder already watched, or the errno.
  virtual std::expected<int, int> add_watch(const std::filesystem::path& folder) = 0;
  virtual void remove_watch(int watch) = 0;

  // Waits until notifications arrive, `timeout_ms` passes (negative: no time
  // limit) or `interrupt` is called, and answers what was read (possibly
  // nothing), or the errno of a failed read.
  virtual std::expected<std::vector<RawEvent>, int> wait(int timeout_ms) = 0;
  // Makes the current or the next `wait` return at once. Callable from any thread.
  virtual void interrupt() = 0;

  // The entries of a folder ("." and ".." left out), or the errno.
  virtual std::expected<std::vector<ListedEntry>, int> list(
      const std::filesystem::path& folder) = 0;
  // The entry at `path`, or nullopt when nothing is there.
  virtual std::optional<EntryState> status(const std::filesystem::path& path) = 0;
};

// The real thing: one inotify instance. Fails with a clear text when the
// system's limit on inotify instances is reached.
std::expected<std::unique_ptr<NotifySystem>, WatchError> open_inotify();

// The text of a failed `add_watch`: ENOSPC names the system's watch limit and
// how to raise it; anything else is the system's error text.
std::string add_watch_failure_text(const std::filesystem::path& folder, int error_number);

}  // namespace tarnwick::watch
