// The causal graph's nodes as the change store builds them from its blocks.
// Blocks the key-value store holds are read into the map by the loaders that
// come with the block codec; these calls see the blocks in memory.
#include <limits>

#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal {

std::vector<AppDagNode> ChangesBlock::iter_dag_nodes() const {
  std::vector<AppDagNode> nodes;
  nodes.reserve(changes->size());
  for (const Change& change : *changes) {
    rle::push_rle_element(
        nodes, AppDagNode::make(change.id.peer, change.id.counter, change.lamport,
                                static_cast<std::size_t>(change.atom_len()), change.deps));
  }
  return nodes;
}

namespace {

// The block with the greatest key at or below `id`.
SharedBlock block_at_or_below(const std::map<common::ID, std::shared_ptr<ChangesBlock>>& blocks,
                              common::ID id) {
  auto it = blocks.upper_bound(id);
  if (it == blocks.begin()) {
    return nullptr;
  }
  return std::prev(it)->second;
}

}  // namespace

std::optional<std::vector<AppDagNode>> ChangeStore::get_dag_nodes_that_contains(
    common::ID id) const {
  SharedBlock block = block_at_or_below(inner_->lock()->parsed_blocks, id);
  if (!block || block->peer != id.peer || id.counter < block->counter_first ||
      id.counter >= block->counter_end) {
    return std::nullopt;
  }
  return block->iter_dag_nodes();
}

std::optional<std::vector<AppDagNode>> ChangeStore::get_last_dag_nodes_for_peer(
    common::PeerID peer) const {
  const common::ID last{peer, std::numeric_limits<common::Counter>::max()};
  SharedBlock block = block_at_or_below(inner_->lock()->parsed_blocks, last);
  if (!block || block->peer != peer) {
    return std::nullopt;
  }
  return block->iter_dag_nodes();
}

}  // namespace dorv::internal
