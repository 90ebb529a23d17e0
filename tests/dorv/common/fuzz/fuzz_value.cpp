// Fuzzes the reader of values (and with it interned strings): a value that
// reads back must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>

#include "dorv/common/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dorv::WireReader in(std::span<const std::uint8_t>(data, size));
  auto value = dorv::DorvValue::read_from(in);
  if (!value)
    return 0;
  std::vector<std::uint8_t> out;
  value->write_to(out);
  dorv::WireReader again(out);
  auto back = dorv::DorvValue::read_from(again);
  if (!back || !(*back == *value) || back->hash() != value->hash() || !again.at_end()) {
    std::abort();
  }
  (void)to_debug_string(*value);
  dorv::WireReader strings(std::span<const std::uint8_t>(data, size));
  if (auto s = dorv::InternalString::read_from(strings)) {
    if (s->is_inline() != (s->size() <= 7))
      std::abort();
  }
  return 0;
}
