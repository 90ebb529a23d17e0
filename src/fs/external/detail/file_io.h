// Small file helpers of the external-file commands: descriptors that close
// themselves, whole writes, and folder creation, each failing with FsError.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs::detail {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  // Closes now; the errno of a failed close, or 0.
  int close();

 private:
  int fd_;
};

std::expected<void, FsError> write_all(int fd, std::string_view bytes);

// Creates the folder's missing ancestors and the folder (0o777 before the umask).
std::expected<void, FsError> create_folders(const std::filesystem::path& folder);

// Creates or truncates `path` and writes `bytes` (0o666 before the umask).
std::expected<void, FsError> write_plain(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tarnwick::fs::detail
