// The notification seam over a real inotify instance, with an eventfd that
// interrupts a waiting read, and folder listings through readdir and fstatat.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "tarnwick/errors/os_error.h"
#include "tarnwick/fs/fs_error.h"
#include "tarnwick/watch/notify_system.h"

namespace tarnwick::watch {
namespace {

// What a watched folder reports: every change of its entries, nothing that
// happens behind a symbolic link, and no events for entries already unlinked.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_EXCL_UNLINK;

// Sole owner of a file descriptor. Copying is deleted because two copies would each close the same
// number, and the second close could hit a descriptor opened since. A negative value means there
// is nothing to close.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Folds the modification time into one count of nanoseconds: 2 s and 5 ns become 2'000'000'005.
// Both callers stat without following links, so a symbolic link to a folder has folder == false
// and is not descended into.
EntryState state_of(const struct stat& info) {
  return EntryState{
      S_ISDIR(info.st_mode), static_cast<std::uint64_t>(info.st_ino),
      static_cast<std::uint64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

class InotifySystem final : public NotifySystem {
 public:
  InotifySystem(int inotify, int wake) : inotify_(inotify), wake_(wake) {}

  // For a folder this instance already watches, inotify returns the existing number instead of a
  // new one; TreeWatcher::adopt and rescan build on that. IN_ONLYDIR makes anything but a folder
  // fail, and the raw errno goes back so that callers can single out ENOSPC.
  std::expected<int, int> add_watch(const std::filesystem::path& folder) override {
    int watch = ::inotify_add_watch(inotify_.get(), folder.c_str(), kWatchMask);
    if (watch < 0)
      return std::unexpected(errno);
    return watch;
  }

  // The result is ignored, since the kernel may have let go of the watch already. A successful
  // removal still queues an IN_IGNORED event for the number.
  void remove_watch(int watch) override { ::inotify_rm_watch(inotify_.get(), watch); }

  // Returns an empty list on a timeout, an interrupt or a signal, and an errno value only for real
  // failures. A timeout of -1 waits without limit.
  std::expected<std::vector<RawEvent>, int> wait(int timeout_ms) override {
    std::array<pollfd, 2> fds{pollfd{inotify_.get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
    int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0)
      return errno == EINTR ? std::expected<std::vector<RawEvent>, int>{} : std::unexpected(errno);
    // Reading resets the eventfd counter. Left unread, it would stay readable and every later poll
    // would return at once.
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto drained = ::read(wake_.get(), &count, sizeof count);
    }
    std::vector<RawEvent> events;
    if (!(fds[0].revents & POLLIN))
      return events;
    // The records are read in place through a cast, so the buffer needs the alignment of
    // inotify_event. The kernel writes whole records only; those that don't fit stay queued for
    // the next call.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer;
    ssize_t length = ::read(inotify_.get(), buffer.data(), buffer.size());
    if (length < 0)
      return errno == EAGAIN || errno == EINTR ? std::expected<std::vector<RawEvent>, int>{}
                                               : std::unexpected(errno);
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
      RawEvent raw{event->wd, event->mask, event->cookie, {}};
      // The kernel pads names with NUL bytes and counts them in len: "a.md" may come with len 16,
      // so strnlen cuts it to 4 characters while the offset moves by the full 16 plus the header.
      // An event about the watched folder itself has len 0 and keeps an empty name.
      if (event->len > 0)
        raw.name.assign(event->name, ::strnlen(event->name, event->len));
      events.push_back(std::move(raw));
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return events;
  }

  // Meant for another thread than the one in wait(). The counter holds its value until read, so an
  // interrupt sent just before poll starts still wakes it.
  void interrupt() override {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
  }

  std::expected<std::vector<ListedEntry>, int> list(const std::filesystem::path& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return std::unexpected(errno);
    // From here on the stream owns fd and closedir closes it; fd stays usable for fstatat until
    // then. If fdopendir fails, ownership has not passed and fd must be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    std::vector<ListedEntry> entries;
    // readdir returns null both at the end and on failure; only errno tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..")
        continue;
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        continue;  // gone since the listing began
      entries.push_back({std::string(name), state_of(info)});
      errno = 0;
    }
    // Saved first because closedir may overwrite errno.
    int error = errno;
    ::closedir(dir);
    if (error != 0)
      return std::unexpected(error);
    return entries;
  }

  // Any lstat failure gives nullopt, which TreeWatcher::refresh_entry takes to mean that the entry
  // is gone.
  std::optional<EntryState> status(const std::filesystem::path& path) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
      return std::nullopt;
    return state_of(info);
  }

 private:
  Descriptor inotify_;
  Descriptor wake_;
};

// Extraction stops at white space, which drops the newline of the /proc file. A file that can't be
// read gives "unknown", so the message can still be built.
std::string proc_value(const char* file) {
  std::ifstream in(file);
  std::string value;
  in >> value;
  return value.empty() ? "unknown" : value;
}

}  // namespace

std::expected<std::unique_ptr<NotifySystem>, WatchError> open_inotify() {
  int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) {
    int error = errno;
    if (error == EMFILE) {
      return std::unexpected(
          WatchError::limit("the system's limit of change watchers for this user is reached "
                            "(fs.inotify.max_user_instances is " +
                            proc_value("/proc/sys/fs/inotify/max_user_instances") +
                            "); close other programs that watch files or raise that limit"));
    }
    return std::unexpected(
        WatchError::failed("cannot start watching for changes: " + errors::os_error_text(error)));
  }
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    // Kept before close, which may change errno and so the reported reason.
    int error = errno;
    ::close(inotify);
    return std::unexpected(
        WatchError::failed("cannot start watching for changes: " + errors::os_error_text(error)));
  }
  return std::make_unique<InotifySystem>(inotify, wake);
}

std::string add_watch_failure_text(const std::filesystem::path& folder, int error_number) {
  // From inotify_add_watch, ENOSPC means that the user's watches are used up, not that a disk is
  // full, so the plain system text would mislead.
  if (error_number == ENOSPC) {
    return "cannot watch " + folder.string() +
           ": the system's limit of watched folders is reached (fs.inotify.max_user_watches is " +
           proc_value("/proc/sys/fs/inotify/max_user_watches") +
           "); raise that limit to watch this vault";
  }
  return "cannot watch " + folder.string() + ": " + errors::os_error_text(error_number);
}

}  // namespace tarnwick::watch
