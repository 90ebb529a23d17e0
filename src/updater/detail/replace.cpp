// The atomic replacement of an executable: a unique temporary sibling opened
// with O_CREAT | O_EXCL | O_NOFOLLOW, written, flushed, made 0755 and renamed
// over the target; then the folder is flushed so the rename survives a crash.
#include "detail/replace.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnwick::updater::detail {
namespace {

constexpr int kAttempts = 16;

std::string system_error(const std::string& step) {
  return step + ": " + std::strerror(errno);
}

std::string random_suffix() {
  std::uint8_t bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  std::string out;
  char digits[3];
  for (auto byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    out += digits;
  }
  return out;
}

// Closes the descriptor and removes the temporary unless it was renamed.
class Temporary {
 public:
  Temporary(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~Temporary() {
    if (fd_ >= 0)
      ::close(fd_);
    if (!kept_)
      ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Closes the descriptor, reporting a late write error.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void keep() { kept_ = true; }

 private:
  int fd_;
  std::filesystem::path path_;
  bool kept_ = false;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::span<const std::uint8_t> bytes) {
  if (sodium_init() < 0)
    return std::unexpected(std::string("libsodium did not start"));
  const std::filesystem::path folder = target.parent_path();
  int fd = -1;
  std::filesystem::path temporary;
  for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
    temporary = folder / ("." + target.filename().string() + ".update-" + random_suffix());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0 && errno != EEXIST)
      return std::unexpected(system_error("cannot create " + temporary.string()));
  }
  if (fd < 0)
    return std::unexpected("cannot create a temporary file beside " + target.string());
  Temporary file(fd, temporary);
  if (!write_all(file.fd(), bytes))
    return std::unexpected(system_error("cannot write " + temporary.string()));
  if (::fchmod(file.fd(), 0755) != 0)
    return std::unexpected(system_error("cannot set the mode of " + temporary.string()));
  if (::fsync(file.fd()) != 0)
    return std::unexpected(system_error("cannot flush " + temporary.string()));
  if (!file.close())
    return std::unexpected(system_error("cannot close " + temporary.string()));
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return std::unexpected(system_error("cannot replace " + target.string()));
  file.keep();
  // The new name is in place; a failing folder flush cannot undo it.
  if (const int dir =
          ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tarnwick::updater::detail
