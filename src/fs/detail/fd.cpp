// Descriptors, whole reads and writes, and replacement through a temporary
// sibling, over the POSIX calls.
#include "detail/fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::fs::detail {
namespace {

// Closes descriptors, reads and writes whole files, and replaces a file by filling a temporary one
// and renaming it over the target. The replacement builds on the other helpers, and each error is
// taken from errno right after the call that failed.
std::unexpected<FsError> last_error() {
  return std::unexpected(FsError::from_errno(errno));
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0)
    ::close(fd_);
}

std::expected<void, FsError> Fd::close() {
  if (fd_ < 0)
    return {};
  const int result = ::close(fd_);
  // Cleared even when the close failed, because the number may already belong to another open
  // file.
  fd_ = -1;
  if (result != 0)
    return last_error();
  return {};
}

std::expected<std::string, FsError> read_all(int fd) {
  std::string bytes;
  struct stat info {};
  // The size is just a hint to save reallocations; the loop reads until the end, even if the file
  // has grown.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return last_error();
    }
    if (got == 0)
      return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

std::expected<void, FsError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return last_error();
    }
    // If 4 of 10 bytes were taken, the next round writes the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, FsError> replace_through(const std::filesystem::path& temporary,
                                             const std::filesystem::path& target,
                                             std::string_view bytes) {
  struct stat old {};
  const bool keep_mode = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  // Returns without the clean-up below: when the name already exists, that file is not ours to
  // remove.
  if (fd.get() < 0)
    return last_error();
  // The argument is built from errno before the unlink, which may change errno.
  auto fail = [&](FsError error) -> std::expected<void, FsError> {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  // The umask cuts the mode given to open, so the old bits are set explicitly.
  if (keep_mode && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    return fail(FsError::from_errno(errno));
  if (auto written = write_all(fd.get(), bytes); !written)
    return fail(written.error());
  // The data reaches the disk before the rename can: after a crash the name
  // holds the old content or the new, never a file still being filled.
  if (::fdatasync(fd.get()) != 0)
    return fail(FsError::from_errno(errno));
  // Closed before the rename so that a failed close still leaves the target untouched.
  if (auto closed = fd.close(); !closed)
    return fail(closed.error());
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return fail(FsError::from_errno(errno));
  return {};
}

}  // namespace tarnwick::fs::detail
