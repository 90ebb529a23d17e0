// The engine's fast hasher.
#include "dorv/common/hash.h"
#include "dorv/bytes/bytes.h"

#include <cstring>

namespace dorv::common {

// Feeds bytes to the hasher as native-order words of eight, then at most one of four, then single
// bytes. Strings end with 0xFF, which UTF-8 text cannot contain, so the end of one string stays
// distinct from the next.
void FastHasher::write_bytes(bytes::ByteView bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    add(w);
  }
  if (i + 4 <= bytes.size()) {
    std::uint32_t w;
    std::memcpy(&w, bytes.data() + i, 4);
    add(w);
    i += 4;
  }
  for (; i < bytes.size(); ++i)
    add(bytes[i]);
}

void FastHasher::write_str(std::string_view text) {
  write_bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  write_u8(0xFF);
}

std::uint64_t hash_text(std::string_view text) {
  FastHasher h;
  h.write_str(text);
  return h.finish();
}

}  // namespace dorv::common
