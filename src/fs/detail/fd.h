// Descriptors that close themselves, whole reads and writes, and the
// replacement of a file through a temporary sibling: the file access shared by
// the application's own files, the vault files and the external-file commands.
// Every failure is an FsError built from the system's error number.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::fs::detail {

// Owns one open descriptor (or none: a negative number). The destructor closes
// what is still open and ignores the outcome, which suits descriptors that were
// only read or whose writes are being abandoned; a file that was written must
// be closed with close() so that a failed close, which can mean data that never
// reached the file, is reported.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }

  // Closes now. The descriptor is released whatever close() answers (it must
  // not be closed again); its error is the result. Holding none is success.
  [[nodiscard]] std::expected<void, FsError> close();

 private:
  int fd_;
};

// Reads from the descriptor's position to the end of the file.
std::expected<std::string, FsError> read_all(int fd);

// Writes every byte, resuming after short writes and interrupted calls.
std::expected<void, FsError> write_all(int fd, std::string_view bytes);

// The atomic-write contract, which every whole-file replacement of this
// library keeps (vault files in their held folder, the application's own
// files by path):
// `target` is replaced with `bytes` by way of `temporary`, a name in the same
// folder that must not exist. It is created exclusively and never through a
// link, with the permission bits of the regular file `target` names now (0666
// before the umask when there is none), written whole, its data flushed to
// disk, closed and renamed over `target`. A crash at any moment therefore
// leaves the old content or the new one, never a mix. On failure the
// temporary is removed and `target` is untouched.
std::expected<void, FsError> replace_through(const std::filesystem::path& temporary,
                                             const std::filesystem::path& target,
                                             std::string_view bytes);

}  // namespace tarnwick::fs::detail
