// One flush per round for the writers of a file system: the first writer to
// arrive runs a round, the ones that arrive meanwhile wait and share the
// next one.
#include "tarnwick/fs/flush_group.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::fs {
namespace {

int flush_own(int fd) {
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

int flush_file_system(int fd) {
  return ::syncfs(fd) == 0 ? 0 : errno;
}

std::expected<void, FsError> outcome(int number) {
  if (number == 0)
    return {};
  return std::unexpected(FsError::from_errno(number));
}

}  // namespace

FlushGroup::Flushes FlushGroup::system_flushes() {
  return {flush_own, flush_file_system};
}

FlushGroup& FlushGroup::shared() {
  static FlushGroup group;
  return group;
}

std::expected<void, FsError> FlushGroup::flush(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return outcome(flushes_.own(fd));
  std::unique_lock lock(mutex_);
  Device& device = devices_[info.st_dev];
  const std::uint64_t ticket = ++device.asked;
  if (flushes_.asked)
    flushes_.asked();
  for (;;) {
    if (device.done >= ticket)
      return {};
    if (device.shared_failed) {
      lock.unlock();
      return outcome(flushes_.own(fd));
    }
    if (!device.running)
      break;
    finished_.wait(lock);
  }
  // Every ticket up to `upto` belongs to a writer whose data was written
  // before it asked, and who is waiting: this round covers them all.
  device.running = true;
  const std::uint64_t upto = device.asked;
  const bool alone = upto == device.done + 1;
  lock.unlock();
  const int number = alone ? flushes_.own(fd) : flushes_.all(fd);
  lock.lock();
  device.running = false;
  if (number == 0 || alone)
    device.done = upto;
  else
    device.shared_failed = true;  // from now on each writer flushes its own file
  finished_.notify_all();
  lock.unlock();
  if (number == 0 || alone)
    return outcome(number);
  return outcome(flushes_.own(fd));
}

}  // namespace tarnwick::fs
