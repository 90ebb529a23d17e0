// Copying between open files over the descriptor helpers.
#include "tarnwick/fs/copy.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "detail/fd.h"

namespace tarnwick::fs {

// Copies from the current position of one descriptor to its end into another, at most 64 KiB at a
// time, and leaves both open.
std::expected<void, FsError> copy_all(int from, int to) {
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return std::unexpected(FsError::from_errno(errno));
    }
    // Zero means end of input, so an empty source succeeds without a write.
    if (got == 0)
      return {};
    if (auto written =
            detail::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        !written)
      return written;
  }
}

}  // namespace tarnwick::fs
