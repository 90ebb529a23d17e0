// The self-closing descriptor.
#include "tarnwick/fs/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::fs {

// Moves, releases, closes and duplicates an owned descriptor, where a negative number stands for
// holding none.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0)
      ::close(descriptor_);
    descriptor_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (descriptor_ >= 0)
    ::close(descriptor_);
}

int Descriptor::release() {
  const int held = descriptor_;
  descriptor_ = -1;
  return held;
}

int Descriptor::close() {
  if (descriptor_ < 0)
    return 0;
  // release() empties the object before the close, so the destructor cannot close the same number
  // again, even after a failure.
  const int result = ::close(release());
  return result == 0 ? 0 : errno;
}

Descriptor Descriptor::duplicate(int descriptor) {
  return Descriptor(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
}

}  // namespace tarnwick::fs
