// Fuzzes the readers of identifiers: the 12-byte key form and the compact form.
#include <cstdint>
#include <cstdlib>

#include "dorv/common/error.h"
#include "dorv/common/ids.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (auto id = dorv::ID::from_bytes(input)) {
    const auto bytes = id->to_bytes();
    if (!std::equal(bytes.begin(), bytes.end(), input.begin()))
      std::abort();
  }
  dorv::WireReader in(input);
  if (auto id = dorv::ID::read_from(in)) {
    std::vector<std::uint8_t> out;
    id->write_to(out);
    dorv::WireReader again(out);
    if (dorv::ID::read_from(again) != *id)
      std::abort();
  }
  return 0;
}
