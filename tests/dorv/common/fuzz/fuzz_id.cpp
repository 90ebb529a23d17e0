// Fuzzes the readers of identifiers: the 12-byte key form and the compact form.
#include <cstdint>
#include <cstdlib>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"

// Tries the same input twice from its first byte, as a key and as a compact form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const dorv::bytes::ByteView input(data, size);
  if (auto id = dorv::common::ID::from_bytes(input)) {
    const auto bytes = id->to_bytes();
    // from_bytes takes exactly 12 bytes, so this comparison cannot run past the end of input.
    if (!std::equal(bytes.begin(), bytes.end(), input.begin()))
      std::abort();
  }
  dorv::common::WireReader in(input);
  if (auto id = dorv::common::ID::read_from(in)) {
    std::vector<std::uint8_t> out;
    id->write_to(out);
    dorv::common::WireReader again(out);
    // Compares identifiers, not bytes, since input may go on after the compact form.
    if (dorv::common::ID::read_from(again) != *id)
      std::abort();
  }
  return 0;
}
