// Reads and crash-safe atomic writes of vault files.
#include "tarnwick/fs/vault_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tarnwick/fs/path_text.h"

namespace tarnwick::fs {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

std::unexpected<FsError> last_error() {
  return std::unexpected(FsError::from_errno(errno));
}

std::expected<void, FsError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
  std::string name = target.filename().native();
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0 && name != "..";
  name += has_extension ? "" : ".";
  name += kTemporarySuffix;
  return target.parent_path() / name;
}

std::expected<void, FsError> create_folders(const std::filesystem::path& folder) {
  if (folder.empty() || is_folder(folder))
    return {};
  const auto parent = folder.parent_path();
  if (parent != folder) {
    if (auto made = create_folders(parent); !made)
      return made;
  }
  if (::mkdir(folder.c_str(), 0777) == 0)
    return {};
  if (errno == EEXIST && is_folder(folder))
    return {};
  return last_error();
}

std::expected<void, FsError> write_atomically(const std::filesystem::path& target,
                                              std::string_view bytes) {
  if (auto made = create_folders(target.parent_path()); !made)
    return made;
  const auto temporary = temporary_sibling(target);
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
    return last_error();

  mode_t mode = 0666;
  struct stat old {};
  const bool keep_mode = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0)
    return last_error();
  auto fail = [&](FsError error) -> std::expected<void, FsError> {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  if (keep_mode && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    return fail(FsError::from_errno(errno));
  if (auto written = write_all(fd.get(), bytes); !written)
    return fail(written.error());
  // The data reaches the disk before the rename can: after a crash the name
  // holds the old content or the new, never a file still being filled.
  if (::fdatasync(fd.get()) != 0)
    return fail(FsError::from_errno(errno));
  if (fd.close() != 0)
    return fail(FsError::from_errno(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return fail(FsError::from_errno(errno));
  return {};
}

std::expected<std::string, FsError> read_bytes(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0)
    return last_error();
  std::string bytes;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode))
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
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

std::expected<std::string, FsError> read_text(const std::filesystem::path& path) {
  auto bytes = read_bytes(path);
  if (bytes && !is_valid_utf8(*bytes))
    return std::unexpected(FsError::io("stream did not contain valid UTF-8"));
  return bytes;
}

}  // namespace tarnwick::fs
