// The causal graph's nodes as the change store builds them from its blocks.
// Stored blocks are loaded into the map first; an encoded block gives its
// nodes from its header alone.
#include <limits>

#include "dorv/base/panic.h"

#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal {

// Turns blocks of changes into runs of DAG nodes, from the parsed changes when a block has them
// and otherwise from its header tables, which spares parsing the changes. The two store lookups
// first bring the needed block from the key-value store into the map, then copy its shared pointer
// under the lock and build the nodes after the lock is released. They answer with the nodes of the
// whole block, or with nothing when no block of the peer fits.
std::vector<AppDagNode> ChangesBlock::iter_dag_nodes() const {
  std::vector<AppDagNode> nodes;
  if (changes) {
    nodes.reserve(changes->size());
    for (const Change& change : *changes) {
      rle::push_rle_element(
          nodes, AppDagNode::make(change.id.peer, change.id.counter, change.lamport,
                                  static_cast<std::size_t>(change.atom_len()), change.deps));
    }
    return nodes;
  }
  if (!bytes->ensure_header()) {
    base::panic("the header of a stored block does not decode");
  }
  const ChangesBlockHeader& header = *bytes->decoded_header();
  if (header.counters.size() < header.change_count + 1 ||
      header.lamports.size() < header.change_count || header.deps.size() < header.change_count) {
    base::panic("a block header's tables are shorter than its changes");
  }
  nodes.reserve(header.change_count);
  for (std::size_t i = 0; i < header.change_count; ++i) {
    // The counters table has one entry more than there are changes, so a length is the distance to
    // the next entry: counters 0, 5, 12 give lengths 5 and 7.
    const auto len = static_cast<std::size_t>(std::int64_t{header.counters[i + 1]} -
                                              std::int64_t{header.counters[i]});
    rle::push_rle_element(nodes, AppDagNode::make(header.peer, header.counters[i],
                                                  header.lamports[i], len, header.deps[i]));
  }
  return nodes;
}

namespace {

// The block with the greatest key at or below `id`.
SharedBlock block_at_or_below(const std::map<common::ID, std::shared_ptr<ChangesBlock>>& blocks,
                              common::ID id) {
  // upper_bound finds the first key past `id`, so the block wanted is the one before it. That
  // block may belong to another peer, which the callers have to check.
  auto it = blocks.upper_bound(id);
  if (it == blocks.begin()) {
    return nullptr;
  }
  return std::prev(it)->second;
}

}  // namespace

std::optional<std::vector<AppDagNode>> ChangeStore::get_dag_nodes_that_contains(
    common::ID id) const {
  ensure_block_loaded_in_range(id, true, id, true);
  SharedBlock block = block_at_or_below(inner_->lock()->parsed_blocks, id);
  if (!block || block->peer != id.peer || id.counter < block->counter_first ||
      id.counter >= block->counter_end) {
    return std::nullopt;
  }
  return block->iter_dag_nodes();
}

std::optional<std::vector<AppDagNode>> ChangeStore::get_last_dag_nodes_for_peer(
    common::PeerID peer) const {
  // The greatest counter makes the search land on the peer's last block, whatever its first
  // counter is.
  const common::ID last{peer, std::numeric_limits<common::Counter>::max()};
  ensure_id_lte(last);
  SharedBlock block = block_at_or_below(inner_->lock()->parsed_blocks, last);
  if (!block || block->peer != peer) {
    return std::nullopt;
  }
  return block->iter_dag_nodes();
}

}  // namespace dorv::internal
