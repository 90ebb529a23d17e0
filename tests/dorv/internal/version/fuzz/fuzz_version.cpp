// Fuzzes the readers of a version vector's serial form and of a frontiers'
// byte form: whatever they accept must write back to bytes that read the same.
// The first byte picks the reader.
#include <cstdint>
#include <cstdlib>

#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/version_vector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const dorv::bytes::ByteView input(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    const auto vv = dorv::internal::VersionVector::decode(input);
    if (vv) {
      const auto again = dorv::internal::VersionVector::decode(vv->encode());
      if (!again || again->entries() != vv->entries()) {
        std::abort();
      }
    }
  } else {
    const auto f = dorv::internal::Frontiers::decode(input);
    if (f) {
      const auto bytes = f->encode();
      const auto again = dorv::internal::Frontiers::decode(bytes);
      if (!again || *again != *f || again->encode() != bytes) {
        std::abort();
      }
    }
  }
  return 0;
}
