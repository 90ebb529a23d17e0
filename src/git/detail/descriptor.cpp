// Closing, writing and reading file descriptors; see descriptor.h.
#include "detail/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace tarnwick::git::detail {

// Keeps each open descriptor with a single owner and moves whole buffers through it. Moving and
// closing both go through release, which leaves -1 behind, so a number is not closed twice. The
// read and write loops retry calls interrupted by a signal.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  close();
}

int Descriptor::release() {
  const int held = descriptor_;
  descriptor_ = -1;
  return held;
}

int Descriptor::close() {
  if (descriptor_ < 0)
    return 0;
  // Released first, so that even a failed close is not repeated by the destructor.
  const int closed = ::close(release());
  return closed == 0 ? 0 : errno;
}

int write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0)
      return errno;
    // A write may take only part of the bytes; the rest goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int read_all(int descriptor, std::string& bytes) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      return 0;
    // Appends, so earlier content stays, as do bytes read before an error.
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace tarnwick::git::detail
