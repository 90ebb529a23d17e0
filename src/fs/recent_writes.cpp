// The record of the application's own recent changes.
#include "tarnwick/fs/recent_writes.h"

#include <sys/stat.h>

#include "tarnwick/fs/path_text.h"

namespace tarnwick::fs {

// Tells the application's own changes from foreign ones by pairing a time-limited record of each
// path with a stamp of what was left on disk. An entry starts unsettled in record, gets its stamp
// in settle, and is_own_change then compares that stamp with the present one. The map and its
// entries are shared state under one mutex, so record has to come before settle for the stamp to
// be kept.
std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    return std::nullopt;
  FileStamp stamp;
  stamp.directory = S_ISDIR(info.st_mode);
  stamp.inode = info.st_ino;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.modified_ns =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return stamp;
}

bool FileStamp::still(const FileStamp& now) const {
  // Adding or removing entries alters a folder's own size and time, so only its inode is compared.
  if (directory || now.directory)
    return directory == now.directory && inode == now.inode;
  return *this == now;
}

RecentWrites::RecentWrites(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

std::string RecentWrites::key_of(const std::filesystem::path& path) {
  std::string key;
  for (const auto& component : path_components(path)) {
    key += component;
    // No file name can hold a NUL, so different component lists cannot run together into one key.
    key += '\0';
  }
  return key;
}

bool RecentWrites::young(const Entry& entry, Clock::time_point now) const {
  return std::chrono::duration_cast<std::chrono::seconds>(now - entry.at) < window;
}

void RecentWrites::record(const std::filesystem::path& path) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& item) { return !young(item.second, now); });
  // Recording a path again restarts its window and discards the earlier stamp.
  entries_[key_of(path)] = Entry{now, false, std::nullopt};
}

void RecentWrites::settle(const std::filesystem::path& path, std::optional<FileStamp> left) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key_of(path));
  if (it == entries_.end())
    return;
  it->second.settled = true;
  it->second.left = left;
}

bool RecentWrites::is_recent(const std::filesystem::path& path) const {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key_of(path));
  return it != entries_.end() && young(it->second, now);
}

bool RecentWrites::is_own_change(const std::filesystem::path& path,
                                 const std::optional<FileStamp>& on_disk) const {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key_of(path));
  if (it == entries_.end() || !young(it->second, now))
    return false;
  const Entry& entry = it->second;
  if (!entry.settled)
    return true;
  // Nothing left and nothing there is a match; if just one side is missing, something else changed
  // the path.
  if (!entry.left || !on_disk)
    return !entry.left && !on_disk;
  return entry.left->still(*on_disk);
}

}  // namespace tarnwick::fs
