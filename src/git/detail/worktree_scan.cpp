// The parallel working-tree scan; see worktree_scan.h.
//
// Folders are read from a shared queue by a few threads. Each thread reads a
// folder's names with one descriptor and looks at each name's information
// relative to it, finds the name among the index entries (a binary search in
// the sorted copy of the entries, which no thread changes) and decides:
// a tracked file is judged by its information, a folder holding tracked files
// is queued, anything else is untracked and handed on as it is (libgit2 then
// applies the ignore rules and looks inside untracked folders). Each entry is
// judged by the one thread that reads its folder; entries never reached are
// gone from the working tree.
#include "detail/worktree_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "detail/descriptor.h"
#include "detail/index_steps.h"

namespace tarnwick::git::detail {
namespace {

constexpr unsigned kTypeMask = 0170000;
constexpr unsigned kLinkMode = 0120000;
constexpr unsigned kFileMode = 0100000;
constexpr unsigned kExecutableMode = 0100755;
constexpr unsigned kGitlinkMode = 0160000;
constexpr std::size_t kEntriesPerThread = 500;
constexpr unsigned kMostThreads = 8;

// How far an entry has been judged.
enum Judged : unsigned char { not_yet = 0, by_information = 1, without_information = 2 };

using Entries = std::vector<const git_index_entry*>;

struct CloseListing {
  void operator()(DIR* listing) const { ::closedir(listing); }
};
using Listing = std::unique_ptr<DIR, CloseListing>;

std::size_t first_at_or_after(const Entries& entries, std::string_view path) {
  return static_cast<std::size_t>(
      std::lower_bound(entries.begin(), entries.end(), path,
                       [](const git_index_entry* entry, std::string_view wanted) {
                         return std::string_view(entry->path) < wanted;
                       }) -
      entries.begin());
}

bool holds_entries_below(const Entries& entries, const std::string& folder_with_slash) {
  const std::size_t at = first_at_or_after(entries, folder_with_slash);
  return at < entries.size() && std::string_view(entries[at]->path).starts_with(folder_with_slash);
}

// Whether the file information is exactly what the entry recorded: kind,
// executable bit, size, times, identity. Any difference means libgit2 must
// look at the file (it compares a subset of these).
bool same_information(const git_index_entry& entry, const struct stat& info) {
  const unsigned kind = entry.mode & kTypeMask;
  if (kind == kLinkMode ? !S_ISLNK(info.st_mode)
                        : kind != kFileMode || !S_ISREG(info.st_mode) ||
                              (entry.mode == kExecutableMode) != ((info.st_mode & S_IXUSR) != 0))
    return false;
  return entry.file_size == static_cast<std::uint32_t>(info.st_size) &&
         entry.mtime.seconds == static_cast<std::int32_t>(info.st_mtim.tv_sec) &&
         entry.mtime.nanoseconds == static_cast<std::uint32_t>(info.st_mtim.tv_nsec) &&
         entry.ctime.seconds == static_cast<std::int32_t>(info.st_ctim.tv_sec) &&
         entry.ctime.nanoseconds == static_cast<std::uint32_t>(info.st_ctim.tv_nsec) &&
         entry.ino == static_cast<std::uint32_t>(info.st_ino) &&
         entry.dev == static_cast<std::uint32_t>(info.st_dev) && entry.uid == info.st_uid &&
         entry.gid == info.st_gid;
}

// Entries whose file information proves nothing: conflicts, intent to add,
// submodules, and entries recorded in the second the index was written or
// later (a change in that second can keep size and time).
bool information_proves_nothing(const git_index_entry& entry,
                                const struct timespec& index_written) {
  return git_index_entry_stage(&entry) != 0 || is_intent_to_add(entry) ||
         (entry.mode & kTypeMask) == kGitlinkMode ||
         static_cast<std::int64_t>(entry.mtime.seconds) >= index_written.tv_sec;
}

class Scanner {
 public:
  explicit Scanner(const WorktreeScan& scan)
      : scan_(scan), judged_(scan.entries.size(), not_yet), queue_{""} {}

  std::optional<std::vector<std::string>> run() {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < scan_.entries.size(); ++i) {
      if (information_proves_nothing(*scan_.entries[i], scan_.index_written)) {
        judged_[i] = without_information;
        found.emplace_back(scan_.entries[i]->path);
      }
    }
    count_ += found.size();

    const unsigned threads = std::clamp<unsigned>(
        static_cast<unsigned>(scan_.entries.size() / kEntriesPerThread) + 1, 1,
        std::min(kMostThreads, std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::vector<std::string>> per_thread(threads);
    {
      std::vector<std::jthread> workers;
      for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([this, &per_thread, t] { work(per_thread[t]); });
    }
    if (over_)
      return std::nullopt;
    for (auto& paths : per_thread)
      found.insert(found.end(), std::make_move_iterator(paths.begin()),
                   std::make_move_iterator(paths.end()));
    for (std::size_t i = 0; i < scan_.entries.size(); ++i) {
      if (judged_[i] == not_yet)
        found.emplace_back(scan_.entries[i]->path);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.size() > kChangedPathLimit)
      return std::nullopt;
    return found;
  }

 private:
  void work(std::vector<std::string>& found) {
    for (;;) {
      std::string folder;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return over_ || !queue_.empty() || busy_ == 0; });
        if (over_ || queue_.empty())
          return;
        folder = std::move(queue_.back());
        queue_.pop_back();
        ++busy_;
      }
      std::vector<std::string> below;
      read_folder(folder, found, below);
      {
        std::lock_guard lock(mutex_);
        for (auto& path : below)
          queue_.push_back(std::move(path));
        --busy_;
      }
      wake_.notify_all();
    }
  }

  void hand_on(std::string path, std::vector<std::string>& found) {
    found.push_back(std::move(path));
    if (++count_ > kChangedPathLimit)
      stop();
  }

  // Ends the scan: the whole tree will be read instead.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    wake_.notify_all();
  }

  // Reads one folder ("" for the root, else ending in "/").
  void read_folder(const std::string& folder, std::vector<std::string>& found,
                   std::vector<std::string>& below) {
    // Without the final "/", so that a folder swapped for a link since it was
    // listed is not followed.
    std::string full = scan_.workdir + folder;
    if (!folder.empty())
      full.pop_back();
    Descriptor descriptor(::open(full.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Listing listing(descriptor ? ::fdopendir(descriptor.get()) : nullptr);
    if (!listing) {
      if (folder.empty()) {
        stop();
      } else {
        hand_on(folder.substr(0, folder.size() - 1), found);
      }
      return;
    }
    descriptor.release();  // the listing closes it
    const Entries& entries = scan_.entries;
    while (const dirent* item = ::readdir(listing.get())) {
      if (over_)
        break;
      const char* name = item->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        continue;
      if (std::strcmp(name, ".git") == 0) {
        // The root's own repository; below, a repository of its own.
        if (!folder.empty())
          hand_on(folder.substr(0, folder.size() - 1), found);
        continue;
      }
      std::string path = folder + name;
      unsigned char type = item->d_type;
      struct stat info;
      bool have_info = false;
      if (type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(listing.get()), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          hand_on(std::move(path), found);
          continue;
        }
        have_info = true;
        type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
      }
      std::size_t at = first_at_or_after(entries, path);
      if (at < entries.size() && path == entries[at]->path) {
        const bool judged_before = judged_[at] == without_information;
        for (std::size_t i = at; i < entries.size() && path == entries[i]->path; ++i)
          judged_[i] = std::max<unsigned char>(judged_[i], by_information);
        if (judged_before)
          continue;
        if (type == DT_DIR ||
            (!have_info &&
             ::fstatat(::dirfd(listing.get()), name, &info, AT_SYMLINK_NOFOLLOW) != 0) ||
            !same_information(*entries[at], info))
          hand_on(std::move(path), found);
        continue;
      }
      if (type == DT_DIR && holds_entries_below(entries, path + "/")) {
        below.push_back(path + "/");
        continue;
      }
      hand_on(std::move(path), found);
    }
  }

  const WorktreeScan& scan_;
  std::vector<unsigned char> judged_;
  std::atomic<std::size_t> count_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> queue_;
  std::size_t busy_ = 0;
  std::atomic<bool> over_{false};
};

}  // namespace

std::optional<std::vector<std::string>> possibly_changed(const WorktreeScan& scan) {
  return Scanner(scan).run();
}

}  // namespace tarnwick::git::detail
