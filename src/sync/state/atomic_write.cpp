// Crash-safe replacement of the store's files through their temporary
// siblings.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "detail/files.h"
#include "tarnwick/fs/vault_files.h"

namespace tarnwick::sync::state_store {
namespace {

std::unexpected<SyncStateError> system_error(int error_number) {
  return std::unexpected(SyncStateError::from_errno(error_number));
}

// A temporary file being filled: created exclusively, never through a link.
// Unless it has been renamed into place, it is closed and removed when it
// goes, so no failed write leaves it behind.
class TemporaryFile {
 public:
  static std::expected<TemporaryFile, SyncStateError> create(std::filesystem::path path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
      return system_error(errno);
    return TemporaryFile(std::move(path), fd);
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0)
      ::close(fd_);
    if (!path_.empty())
      ::unlink(path_.c_str());
  }

  // Writes every byte and flushes the data to disk.
  std::expected<void, SyncStateError> fill(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR)
        continue;
      if (written < 0)
        return system_error(errno);
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fdatasync(fd_) != 0)
      return system_error(errno);
    return {};
  }

  // Closes the file (a failed close can mean lost data) and renames it over
  // `target`.
  std::expected<void, SyncStateError> rename_over(const std::filesystem::path& target) {
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0)
      return system_error(errno);
    if (::rename(path_.c_str(), target.c_str()) != 0)
      return system_error(errno);
    path_.clear();
    return {};
  }

 private:
  TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_;
};

// Makes a rename in `folder` survive a crash.
std::expected<void, SyncStateError> flush_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return system_error(errno);
  const int flushed = ::fsync(fd);
  const int error_number = errno;
  ::close(fd);
  if (flushed != 0)
    return system_error(error_number);
  return {};
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  return path.parent_path() / (std::string(split_name(name).stem) + ".tmp");
}

std::expected<void, SyncStateError> write_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes) {
  const auto folder = path.parent_path();
  if (auto made = fs::create_folders(folder); !made)
    return std::unexpected(SyncStateError::io(made.error().detail()));
  const auto temporary = temporary_sibling(path);
  // What a crash left behind, or anything else in the way (a link is removed,
  // never followed).
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return system_error(errno);
  auto file = TemporaryFile::create(temporary);
  if (!file)
    return std::unexpected(std::move(file.error()));
  if (auto filled = file->fill(bytes); !filled)
    return filled;
  if (auto renamed = file->rename_over(path); !renamed)
    return renamed;
  return flush_folder(folder);
}

}  // namespace tarnwick::sync::state_store
