// Fuzzes the map snapshot reader: whatever the bytes, the value part and the
// state part each read or answer DecodeError; a state that reads holds the
// value part's entries and writes bytes that read back to the same state.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dorv/internal/state/map_state.h"

using dorv::internal::ContainerIdx;
using dorv::internal::state::MapState;

namespace {

dorv::common::DorvValue as_value(const dorv::internal::state::MapValueTable& table) {
  dorv::common::DorvMap map;
  for (const auto& [k, v] : table)
    map.emplace(std::string(k.as_str()), v);
  return dorv::common::DorvValue(std::move(map));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ContainerIdx idx = ContainerIdx::from_slot(1, dorv::common::ContainerType::map());
  const auto table = MapState::decode_value_as_btree_map(dorv::bytes::ByteView(data, size));
  if (!table) {
    if (!table.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  const dorv::common::DorvValue value = as_value(table->first);
  const auto state = MapState::decode_snapshot_fast(idx, value, table->second);
  if (!state) {
    if (!state.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  if (!(state->get_value() == value))
    std::abort();
  std::vector<std::uint8_t> bytes;
  state->encode_snapshot_fast(bytes);
  const auto again = MapState::decode_value_as_btree_map(bytes);
  if (!again)
    std::abort();
  const auto back = MapState::decode_snapshot_fast(idx, as_value(again->first), again->second);
  if (!back || !(back->get_value() == value))
    std::abort();
  std::vector<std::uint8_t> twice;
  back->encode_snapshot_fast(twice);
  if (twice != bytes)
    std::abort();
  return 0;
}
