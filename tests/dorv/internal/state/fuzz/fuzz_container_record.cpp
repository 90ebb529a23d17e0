// Fuzzes the container-state record: the first byte picks the kind of the
// container the record is stored under, the rest is the record. Whatever
// the bytes, the header, the value part and the state read or answer an
// error, never stop; every read that leaves the record undecoded answers what
// the decoded state answers; a decoded state writes a record that reads back
// and writes the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "dorv/internal/state/container_wrapper.h"

using dorv::common::ContainerID;
using dorv::common::ContainerType;
using dorv::common::DorvValue;
using dorv::internal::Configure;
using dorv::internal::ContainerIdx;
using dorv::internal::SharedArena;
using dorv::internal::state::ContainerWrapper;

namespace {

ContainerType kind_of(std::uint8_t code) {
  switch (code % 6) {
    case 0:
      return ContainerType::map();
    case 1:
      return ContainerType::list();
    case 2:
      return ContainerType::text();
    case 3:
      return ContainerType::tree();
    case 4:
      return ContainerType::movable_list();
    default:
      return *ContainerType::unknown(static_cast<std::uint8_t>(5 + code % 100));
  }
}

dorv::bytes::BytesSlice slice(const std::uint8_t* data, std::size_t size) {
  return dorv::bytes::BytesSlice::from_bytes(dorv::bytes::ByteView(data, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  SharedArena arena;
  const ContainerIdx idx = arena.register_container(ContainerID::new_root("c", kind_of(data[0])));
  const Configure config;
  auto lazy = ContainerWrapper::try_new_from_bytes(slice(data + 1, size - 1));
  if (!lazy) {
    if (!lazy.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  if (lazy->encode() != std::vector<std::uint8_t>(data + 1, data + size))
    std::abort();
  if (lazy->kind() != kind_of(data[0]))
    return 0;  // the store refuses a record under a key of another kind
  const auto ephemeral = lazy->try_get_value_ephemeral(idx, config, 1);
  const auto key = lazy->map_get(idx, config, 1, "k");
  const auto utf16 = lazy->text_utf16_len(idx, config, 1);
  const auto value = lazy->try_get_value(idx, config, 1);
  if (ephemeral.has_value() != value.has_value() || key.has_value() != value.has_value() ||
      utf16.has_value() != value.has_value())
    std::abort();
  if (!value)
    return 0;
  if (!(*ephemeral == *value))
    std::abort();
  if (!lazy->decode_state(idx, config, 1))
    return 0;
  if (!(lazy->state()->get_value() == *value))
    std::abort();
  const auto decoded_key = lazy->map_get(idx, config, 1, "k");
  const auto decoded_utf16 = lazy->text_utf16_len(idx, config, 1);
  if (!decoded_key || !(*decoded_key == *key) || !decoded_utf16 || *decoded_utf16 != *utf16)
    std::abort();
  lazy->set_flushed(false);
  const std::vector<std::uint8_t> record = lazy->encode();
  auto again = ContainerWrapper::try_new_from_bytes(dorv::bytes::BytesSlice::from_vector(record));
  if (!again || !again->decode_state(idx, config, 1))
    std::abort();
  again->set_flushed(false);
  if (again->encode() != record || !(again->state()->get_value() == *value))
    std::abort();
  return 0;
}
