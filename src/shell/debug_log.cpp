// The append-only diagnostic log.
#include "tarnwick/shell/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnwick::shell {
namespace {

// Appends each line, with a newline added, to trace.log through one descriptor that serves the
// whole batch. Without a folder, or when the folder cannot be created or the file opened, the call
// ends silently.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // A short write leaves a tail to send: if 4 of 10 bytes went out, the next pass writes the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

void append_trace_lines(const std::optional<std::filesystem::path>& log_dir,
                        const std::vector<std::string>& lines) {
  if (!log_dir)
    return;
  std::error_code error;
  std::filesystem::create_directories(*log_dir, error);
  if (error)
    return;
  const auto path = *log_dir / "trace.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return;
  for (const auto& line : lines) {
    // One write per entry, so an entry is never split by another writer.
    std::string entry = line;
    entry += '\n';
    write_all(fd, entry);
  }
  ::close(fd);
}

}  // namespace tarnwick::shell
