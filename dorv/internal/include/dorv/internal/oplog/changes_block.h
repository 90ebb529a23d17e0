// `ChangesBlock`: a run of consecutive changes of one peer, bounded by an
// estimated stored size, the unit in which the change store keeps history.
// Blocks are shared and immutable while shared: the store copies a block (and
// its change vector) before changing it when anyone else holds it, so a
// reference handed out earlier keeps seeing the block as it was.
//
// A block holds its changes parsed, as the bytes of one encoded block (as the
// key-value layer keeps it), or both: `changes` is set when parsed, `bytes`
// when encoded. A block read from bytes is parsed only when its changes are
// needed; its header, decoded at most once, gives its ranges and
// dependencies without the ops.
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

#include <expected>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/change/change.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/oplog/block_header.h"
#include "dorv/internal/oplog/dag_node.h"
#include "dorv/internal/utils/filled_once.h"

namespace dorv::internal {

// One encoded block and its header, decoded on first need. Copies share the
// buffer and the header cell.
struct ChangesBlockBytes {
  bytes::BytesSlice bytes;
  std::shared_ptr<FilledOnce<SharedBlockHeader>> header =
      std::make_shared<FilledOnce<SharedBlockHeader>>();

  explicit ChangesBlockBytes(bytes::BytesSlice b) : bytes(std::move(b)) {}

  // Decodes the header unless it is decoded already; the decoder's error
  // leaves the cell empty.
  std::expected<void, common::DorvError> ensure_header() const;
  // The header when decoded, else null.
  const ChangesBlockHeader* decoded_header() const;
  // The block's changes; the containers their ops create are registered in
  // the arena with their parents.
  std::expected<std::vector<Change>, common::DorvError> parse(SharedArena& arena) const;
};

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
  // The parsed changes (null while only encoded) and the encoded form (none
  // while only parsed).
  std::shared_ptr<const std::vector<Change>> changes;
  std::optional<ChangesBlockBytes> bytes;

  common::ID key() const { return {peer, counter_first}; }

  // A block holding only `bytes`, its ranges from the header. Failures are
  // the header decoder's, or DecodeError "Decode block error: missing
  // counters" / "... missing lamports" / "... lamport overflow".
  static std::expected<ChangesBlock, common::DorvError> from_bytes(bytes::BytesSlice bytes);
  // Makes sure `block` holds parsed changes (copied first when shared); on
  // failure the block is unchanged.
  static std::expected<void, common::DorvError> ensure_changes(std::shared_ptr<ChangesBlock>& block,
                                                               SharedArena& arena);
  // The block's bytes (encoded here when only parsed); the block is left
  // holding the bytes alone (copied first when shared).
  static ChangesBlockBytes to_bytes(std::shared_ptr<ChangesBlock>& block, const SharedArena& arena);
  // The index of the change holding `counter`; none outside the block.
  std::optional<std::size_t> change_index_of_counter(common::Counter counter) const;
  // The index of the change holding `lamport`, or else of the last change
  // that starts below it; none when every change starts above it.
  std::optional<std::size_t> change_index_at_or_before_lamport(common::Lamport lamport) const;
  // One causal-graph node per change, in counter order, each merged into the
  // one before when it continues it; an encoded block answers from its
  // header without parsing its ops.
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
