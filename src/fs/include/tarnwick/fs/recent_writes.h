// RecentWrites: the absolute paths the application is about to change, with
// the moment it said so. The writing file commands record a path before they
// touch it and note what they left there afterwards; the vault watcher asks
// whether a reported change is the echo of such a write. A path counts as
// recent for less than 2 whole seconds.
//
// One object for the whole process, shared between the managed state and
// every watcher (hold it by std::shared_ptr). Safe to call from any thread;
// each call holds the lock only for its own map work.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarnwick::fs {

// What an entry looked like on disk (its own metadata, links not followed).
struct FileStamp {
  bool directory = false;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;

  // The entry at `path` now; nullopt when nothing is there.
  static std::optional<FileStamp> of(const std::filesystem::path& path);

  // Whether `now` is still what the application left: for a folder the same
  // folder, for anything else the same inode, size and modification time.
  bool still(const FileStamp& now) const;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class RecentWrites : public std::enable_shared_from_this<RecentWrites> {
 public:
  static constexpr std::string_view state_name = "RecentWrites";
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds window{2};

  // `now` is the monotonic clock; tests pass their own.
  explicit RecentWrites(std::function<Clock::time_point()> now = Clock::now);

  // Notes that the application is about to change `path` (first dropping
  // entries 2 or more whole seconds old).
  void record(const std::filesystem::path& path);

  // Notes what the application's change left at `path` (nullopt: nothing, as
  // after a removal or the source of a rename). Does nothing for a path that is
  // not recorded.
  void settle(const std::filesystem::path& path, std::optional<FileStamp> left);

  // Whether `path` (compared component by component) was recorded less than 2
  // whole seconds ago.
  bool is_recent(const std::filesystem::path& path) const;

  // Whether a change reported for `path` is the application's own: the path is
  // recent and, once its change was settled, what is on disk now (`on_disk`,
  // nullopt when nothing) is still what the change left. A recent path whose
  // change has not been settled yet counts as the application's own.
  bool is_own_change(const std::filesystem::path& path,
                     const std::optional<FileStamp>& on_disk) const;

 private:
  struct Entry {
    Clock::time_point at;
    bool settled = false;
    std::optional<FileStamp> left;
  };
  static std::string key_of(const std::filesystem::path& path);
  bool young(const Entry& entry, Clock::time_point now) const;

  std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tarnwick::fs
