// `ChangesBlock`: a run of consecutive changes of one peer, bounded by an
// estimated stored size, the unit in which the change store keeps history.
// Blocks are shared and immutable while shared: the store copies a block (and
// its change vector) before changing it when anyone else holds it, so a
// reference handed out earlier keeps seeing the block as it was.
//
// This is the parsed form of a block; the encoded form that the key-value
// layer holds comes with the block codec.
//
// `BlockChangeRef` names one change of a block and keeps that version of the
// block alive; `OpInBlockRef` names one op of it. `RichOpBlockIter` walks the
// ops of one change clipped to a counter range, with their peer and lamport.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/oplog/dag_node.h"

namespace dorv::internal {

struct ChangesBlock {
  common::PeerID peer = 0;
  // First counter of the block and its exclusive end.
  common::Counter counter_first = 0;
  common::Counter counter_end = 0;
  // Lamport of the first change, and of the last change plus its length.
  common::Lamport lamport_first = 0;
  common::Lamport lamport_end = 0;
  std::size_t estimated_size = 0;
  // Whether the key-value store holds this content under the block's key.
  bool flushed = false;
  std::shared_ptr<const std::vector<Change>> changes;

  common::ID key() const { return {peer, counter_first}; }
  // The index of the change holding `counter`; none outside the block.
  std::optional<std::size_t> change_index_of_counter(common::Counter counter) const;
  // The index of the change holding `lamport`, or else of the last change
  // that starts below it; none when every change starts above it.
  std::optional<std::size_t> change_index_at_or_before_lamport(common::Lamport lamport) const;
  // One causal-graph node per change, in counter order, each merged into the
  // one before when it continues it.
  std::vector<AppDagNode> iter_dag_nodes() const;
};

using SharedBlock = std::shared_ptr<const ChangesBlock>;

struct OpInBlockRef {
  SharedBlock block;
  std::size_t change_index = 0;
  std::size_t op_index = 0;

  const Op& op() const { return (*block->changes)[change_index].ops[op_index]; }
};

struct BlockChangeRef {
  SharedBlock block;
  std::size_t change_index = 0;

  const Change& change() const;
  // The op of the change that covers `counter`; none at or past the
  // change's end. A counter before the change stops the program.
  std::optional<OpInBlockRef> get_op_with_counter(common::Counter counter) const;
};

class RichOpBlockIter {
 public:
  // The ops of the referenced change that overlap [start, end).
  RichOpBlockIter(BlockChangeRef change, common::Counter start, common::Counter end)
      : change_(std::move(change)), start_(start), end_(end) {}

  std::optional<RichOp> next();

 private:
  BlockChangeRef change_;
  common::Counter start_;
  common::Counter end_;
  std::size_t op_index_ = 0;
};

}  // namespace dorv::internal
