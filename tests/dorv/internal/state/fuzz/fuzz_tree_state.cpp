// Fuzzes the tree snapshot reader: whatever the bytes, it reads or answers
// DecodeError; a tree that reads is a tree (every walk ends, every node's
// deletion is known) and writes bytes that read back to the same value and
// write the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/internal/state/tree_state.h"

using dorv::internal::ContainerIdx;
using dorv::internal::TreeParentId;
using dorv::internal::state::StateDecodeContext;
using dorv::internal::state::TreeNode;
using dorv::internal::state::TreeState;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ContainerIdx idx = ContainerIdx::from_slot(1, dorv::common::ContainerType::tree());
  const StateDecodeContext ctx{dorv::internal::Configure(), 3};
  const auto state = TreeState::decode_snapshot_fast(idx, dorv::bytes::ByteView(data, size), ctx);
  if (!state) {
    if (!state.error().is<dorv::common::DorvError::DecodeError>())
      std::abort();
    return 0;
  }
  std::vector<TreeNode> listed;
  state->bfs_all_nodes(TreeParentId::Root{}, listed);
  state->bfs_all_nodes(TreeParentId::Deleted{}, listed);
  if (listed.size() != state->node_count())
    std::abort();
  for (const TreeNode& n : listed) {
    if (!state->is_node_deleted(n.id))
      std::abort();
  }
  const dorv::common::DorvValue value = state->get_value();
  std::vector<std::uint8_t> bytes;
  state->encode_snapshot_fast(bytes);
  const auto back = TreeState::decode_snapshot_fast(idx, bytes, ctx);
  if (!back || !(back->get_value() == value))
    std::abort();
  std::vector<std::uint8_t> twice;
  back->encode_snapshot_fast(twice);
  if (twice != bytes)
    std::abort();
  return 0;
}
