// Fuzzes the text snapshot reader: whatever the bytes, the value part and
// the state part each read or answer DecodeError; a state that reads gives
// the value part's text, writes the same bytes from its loader and from its
// built tree, and those bytes read back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/internal/state/richtext_state.h"

using dorv::internal::ContainerIdx;
using dorv::internal::state::RichtextState;
using dorv::internal::state::StateDecodeContext;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ContainerIdx idx = ContainerIdx::from_slot(1, dorv::common::ContainerType::text());
  const StateDecodeContext ctx{dorv::internal::Configure(), 1};
  const auto value = RichtextState::decode_value(dorv::bytes::ByteView(data, size));
  if (!value) {
    if (!value.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  auto state = RichtextState::decode_snapshot_fast(idx, value->first, value->second, ctx);
  if (!state) {
    if (!state.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  if (!(state->get_value() == value->first))
    std::abort();
  std::vector<std::uint8_t> loader_bytes;
  state->encode_snapshot_fast(loader_bytes);
  state->get_mut();
  std::vector<std::uint8_t> tree_bytes;
  state->encode_snapshot_fast(tree_bytes);
  if (tree_bytes != loader_bytes || !(state->get_value() == value->first))
    std::abort();
  const auto again = RichtextState::decode_value(tree_bytes);
  if (!again)
    std::abort();
  if (!RichtextState::decode_snapshot_fast(idx, again->first, again->second, ctx))
    std::abort();
  return 0;
}
