// Wiping through libsodium, whose zeroing survives optimisation.
#include "tarnwick/secure/wipe.h"

#include <sodium.h>

namespace tarnwick::secure {

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0)
    sodium_memzero(data, size);
}

void wipe(std::string& text) {
  // The terminating position belongs to the buffer too.
  wipe(text.data(), text.capacity() + 1);
  text.clear();
}

}  // namespace tarnwick::secure
