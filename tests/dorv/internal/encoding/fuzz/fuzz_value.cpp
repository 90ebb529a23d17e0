// Fuzzes Value::decode: the first byte is the op row's value-type byte, the
// rest the value stream. Whatever the bytes, an error or a value whose kept
// copy writes bytes that read back to a value writing the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/internal/encoding/value.h"

using namespace dorv;

namespace {

std::vector<std::uint8_t> write(const internal::OwnedValue& value,
                                const std::vector<common::InternalString>& table) {
  internal::KeyRegister keys;
  for (const auto& key : table) {
    keys.register_value(key);
  }
  internal::ValueWriter writer;
  writer.write_owned(value, keys);
  if (keys.size() != table.size()) {
    std::abort();  // every key a read value holds comes from the table
  }
  return std::move(writer).take_bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::vector<common::InternalString> keys{"a", "", "a longer key"};
  const auto kind = internal::ValueKind::from_u8(data[0]);
  internal::ValueReader reader(bytes::ByteView(data + 1, size - 1));
  auto value = internal::Value::decode(kind, reader, keys, 42, 7);
  if (!value) {
    if (!value.error().is<common::DorvError::DecodeDataCorruptionError>()) {
      std::abort();
    }
    return 0;
  }
  const auto owned = std::move(*value).into_owned();
  const auto first = write(owned, keys);
  internal::ValueReader again(first);
  auto reread = internal::Value::decode(kind, again, keys, 42, 7);
  if (!reread || !again.rest().empty() || write(std::move(*reread).into_owned(), keys) != first) {
    std::abort();
  }
  return 0;
}
