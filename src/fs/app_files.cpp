// Whole-file reads and crash-safe rewrites of the application's own files.
#include "tarnwick/fs/app_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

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
  // Closes now and reports the error close() gives.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

std::string random_suffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  auto value = generator();
  for (int i = 0; i < 12; ++i, value >>= 4)
    out += digits[value & 15];
  return out;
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

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::expected<std::optional<std::string>, FsError> read_app_file(
    const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT)
      return std::optional<std::string>{};
    return std::unexpected(FsError::from_errno(errno));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(FsError::from_errno(errno));
    }
    if (got == 0)
      break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>{std::move(bytes)};
}

std::expected<void, FsError> write_app_file(const std::filesystem::path& path,
                                            std::string_view bytes) {
  const auto temporary =
      path.parent_path() / ("." + path.filename().string() + "." + random_suffix() + ".tmp");
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0)
    return std::unexpected(FsError::from_errno(errno));

  auto fail = [&](FsError error) -> std::expected<void, FsError> {
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  if (auto written = write_all(fd.get(), bytes); !written)
    return fail(written.error());
  if (::fsync(fd.get()) != 0)
    return fail(FsError::from_errno(errno));
  if (fd.close() != 0)
    return fail(FsError::from_errno(errno));
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return fail(FsError::from_errno(errno));
  sync_folder(path.parent_path());
  return {};
}

std::expected<void, FsError> set_aside_unreadable(const std::filesystem::path& path) {
  auto aside = path;
  aside += ".unreadable";
  if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT)
    return std::unexpected(FsError::from_errno(errno));
  return {};
}

}  // namespace tarnwick::fs
