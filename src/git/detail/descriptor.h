// An open file descriptor that is closed when it is dropped, for the file
// and folder access the Git area does below libgit2 (link-free writes, the
// ignore file, the working-tree scan).
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::git::detail {

class Descriptor {
 public:
  // Takes `descriptor` over; a negative value holds nothing.
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();

  int get() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }

  // Hands the descriptor over to the caller, who closes it.
  int release();
  // Closes it now, answering 0 or the error number of the close (which a
  // write must report).
  int close();

 private:
  int descriptor_;
};

// Writes all of `bytes`, answering 0 or the error number.
int write_all(int descriptor, std::string_view bytes);

// Reads to the end into `bytes`, answering 0 or the error number.
int read_all(int descriptor, std::string& bytes);

}  // namespace tarnwick::git::detail
