// An open file descriptor that closes itself: the handle in which the vault
// code holds folders and files while it works beneath a vault root.
#pragma once

namespace tarnwick::fs {

class Descriptor {
 public:
  // Takes `descriptor` over; a negative value holds nothing.
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int get() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }

  // Hands the descriptor over to the caller, who closes it.
  int release();
  // Closes it now, answering 0 or the error number of the close (which a
  // write must report, since it can mean data that never reached the file).
  int close();

  // A second descriptor of the same open file (close-on-exec); holds nothing
  // when the system refuses.
  static Descriptor duplicate(int descriptor);

 private:
  int descriptor_;
};

}  // namespace tarnwick::fs
