// Working-file reads that take a symbolic link's own text.
#include "detail/working_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "detail/descriptor.h"

namespace tarnwick::git::detail {

// Reads a link's target text or a file's bytes without following a final symbolic link, and gives
// nothing on failure.
std::optional<std::string> read_working_file(const std::filesystem::path& file) {
  struct stat info;
  if (::lstat(file.c_str(), &info) != 0)
    return std::nullopt;
  if (S_ISLNK(info.st_mode)) {
    // One byte spare reveals truncation: a 5-byte target gets 6 bytes, and a result of 6 means the
    // link grew.
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t got = ::readlink(file.c_str(), target.data(), target.size());
    if (got < 0 || static_cast<std::size_t>(got) >= target.size())
      return std::nullopt;
    target.resize(static_cast<std::size_t>(got));
    return target;
  }
  // O_NOFOLLOW makes the open fail if a link replaced the file after lstat.
  Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!descriptor)
    return std::nullopt;
  std::string bytes;
  if (read_all(descriptor.get(), bytes) != 0)
    return std::nullopt;
  return bytes;
}

}  // namespace tarnwick::git::detail
