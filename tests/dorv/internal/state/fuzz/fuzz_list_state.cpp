// Fuzzes the list snapshot reader: whatever the bytes, the value part and
// the state part each read or answer DecodeError; a state that reads writes
// bytes that read back to the same value and write the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/internal/state/list_state.h"

using dorv::internal::ContainerIdx;
using dorv::internal::state::ListState;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ContainerIdx idx = ContainerIdx::from_slot(1, dorv::common::ContainerType::list());
  const auto value = ListState::decode_value(dorv::bytes::ByteView(data, size));
  if (!value) {
    if (!value.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  const auto state = ListState::decode_snapshot_fast(idx, value->first, value->second);
  if (!state) {
    if (!state.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  if (!(state->get_value() == value->first))
    std::abort();
  std::vector<std::uint8_t> bytes;
  state->encode_snapshot_fast(bytes);
  const auto again = ListState::decode_value(bytes);
  if (!again || !(again->first == value->first))
    std::abort();
  const auto back = ListState::decode_snapshot_fast(idx, again->first, again->second);
  if (!back)
    std::abort();
  std::vector<std::uint8_t> twice;
  back->encode_snapshot_fast(twice);
  if (twice != bytes)
    std::abort();
  return 0;
}
