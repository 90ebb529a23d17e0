// Wiping memory that held a secret (keys, passwords and what is derived from
// them). The stores cannot be removed by the optimiser.
//
// `SecureBytes` is a byte vector whose storage is overwritten with zeros over
// its whole capacity each time it is released, by growth or by destruction,
// so no copy of its contents is left behind in freed memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace tarnwick::secure {

void wipe(void* data, std::size_t size);

// Overwrites the string's whole buffer (its capacity, the inline buffer of a
// short string included) and leaves it empty.
void wipe(std::string& text);

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    ::operator delete(p);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecureBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// Wipes a string when the scope ends, however it ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { wipe(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::string& text_;
};

}  // namespace tarnwick::secure
