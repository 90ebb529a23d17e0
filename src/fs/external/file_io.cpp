// Descriptors, whole writes and folder creation for the external-file commands.
#include "detail/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::fs::detail {

// Closes descriptors, writes whole buffers, and creates folders and plain files, turning system
// errors into FsError. write_plain joins the pieces: open, write, then a checked close.
Fd::~Fd() {
  if (fd_ >= 0)
    ::close(fd_);
}

int Fd::close() {
  const int result = ::close(fd_);
  // Cleared whatever the close answered, so the destructor does not close the number again.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

std::expected<void, FsError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(FsError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, FsError> create_folders(const std::filesystem::path& folder) {
  // The parent path of a bare name such as "a.txt" is empty, which means there is nothing to
  // create.
  if (folder.empty())
    return {};
  std::error_code error;
  // Folders that already exist are not an error.
  std::filesystem::create_directories(folder, error);
  if (error)
    return std::unexpected(FsError::from(error));
  return {};
}

std::expected<void, FsError> write_plain(const std::filesystem::path& path,
                                         std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0)
    return std::unexpected(FsError::from_errno(errno));
  if (auto written = write_all(fd.get(), bytes); !written)
    return written;
  // Closed explicitly because the destructor ignores a failed close, which can be the first sign
  // of a failed write.
  if (int error = fd.close(); error != 0)
    return std::unexpected(FsError::from_errno(error));
  return {};
}

}  // namespace tarnwick::fs::detail
