// Fuzzes the movable list snapshot reader: whatever the bytes, the value
// part and the state part each read or answer DecodeError; a state that reads
// shows the value part's values, answers every child and slot query, and
// writes bytes that read back and write the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/internal/state/movable_list_state.h"

using dorv::internal::ContainerIdx;
using dorv::internal::state::IndexKind;
using dorv::internal::state::ListItem;
using dorv::internal::state::MovableListState;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ContainerIdx idx = ContainerIdx::from_slot(1, dorv::common::ContainerType::movable_list());
  const auto value = MovableListState::decode_value(dorv::bytes::ByteView(data, size));
  if (!value) {
    if (!value.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  const auto state = MovableListState::decode_snapshot_fast(idx, value->first, value->second);
  if (!state) {
    if (!state.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  if (!(state->get_value() == value->first))
    std::abort();
  for (const auto& v : value->first.get<dorv::common::DorvListValue>()->get()) {
    if (const auto* id = v.get<dorv::common::ContainerID>())
      (void)state->get_child_index(*id);
  }
  state->inner().for_each_item([&](const ListItem& item) {
    if (!state->inner().get_list_item_index(item.idlp(), IndexKind::op))
      std::abort();
  });
  std::vector<std::uint8_t> bytes;
  state->encode_snapshot_fast(bytes);
  const auto again = MovableListState::decode_value(bytes);
  if (!again)
    std::abort();
  const auto back = MovableListState::decode_snapshot_fast(idx, again->first, again->second);
  if (!back)
    std::abort();
  std::vector<std::uint8_t> twice;
  back->encode_snapshot_fast(twice);
  if (twice != bytes)
    std::abort();
  return 0;
}
