// Fuzzes the reader of values (and with it interned strings): a value that
// reads back must survive a write and a second read unchanged, and write the
// same bytes again.
#include <cstdint>
#include <cstdlib>

#include "dorv/bytes/bytes.h"
#include "dorv/common/value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dorv::common::WireReader in(dorv::bytes::ByteView(data, size));
  auto value = dorv::common::DorvValue::read_from(in);
  if (!value)
    return 0;
  std::vector<std::uint8_t> out;
  value->write_to(out);
  dorv::common::WireReader again(out);
  auto back = dorv::common::DorvValue::read_from(again);
  if (!back || !(*back == *value) || back->hash() != value->hash() || !again.at_end()) {
    std::abort();
  }
  // Equal values write equal bytes.
  std::vector<std::uint8_t> twice;
  back->write_to(twice);
  if (twice != out) {
    std::abort();
  }
  (void)to_debug_string(*value);
  dorv::common::WireReader strings(dorv::bytes::ByteView(data, size));
  if (auto s = dorv::common::InternalString::read_from(strings)) {
    if (s->is_inline() != (s->size() <= 7))
      std::abort();
  }
  return 0;
}
