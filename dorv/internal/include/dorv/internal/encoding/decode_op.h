// Op decoding: one op row of a change block (its container, its prop number
// and its decoded value) becomes the content the history stores, table
// indexes resolved through the block's key, peer and position tables and
// inserted text and values appended to the document's shared arena.
//
// The pairings of container type and value kind:
//   Text          Null -> StyleEnd; String -> InsertText at prop; DeleteRange
//                 -> Delete; MarkStart -> StyleStart prop .. prop + len
//   Map           DeleteOne -> entry prop deleted; NestedValue -> entry prop set
//   List, MovableList DeleteRange -> Delete; NestedValue holding a List ->
//                 Insert of its elements at prop
//   MovableList   MoveElem -> Move to prop; SetElem -> Set
//   Tree          TreeMoveWithIds -> Create (the subject is the op's own id),
//                 Move, or Delete (the parent is peer 18446744073709551615,
//                 counter 2147483647); IndexedTreeMove is refused
//   unknown type  any kind -> the prop and the value kept whole
// Any other pairing, an index outside its table, an exhausted delete-start
// table, a deletion whose length does not fit in 31 bits, or an arena limit
// reached is DecodeDataCorruptionError; a failed op appends nothing to the
// arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/internal_string.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/encoding/value.h"
#include "dorv/internal/op/content.h"
#include "dorv/internal/op/tree_op.h"

namespace dorv::internal {

// The peer 18446744073709551615 and counter 2147483647 that a tree deletion
// names as the deleted node's new parent.
inline constexpr common::TreeID kDeletedTreeRoot{0xFFFF'FFFF'FFFF'FFFFULL, 2147483647};

// The delete-start table of a block, one row per deletion in op-row order,
// read lazily one row per DeleteRange value: a few bytes of run-length columns
// can stand for a billion rows, so they are never held as a table.
class DeleteStarts {
 public:
  // An empty section has no rows; otherwise a field count of 0 or fewer than
  // 3 columns fails with the columnar codec's error.
  static columnar::Result<DeleteStarts> open(bytes::ByteView section);

  // The next row; none once every row is taken; a column that does not
  // decode is the columnar codec's error, converted.
  std::expected<std::optional<columnar::EncodedDeleteStartId>, common::DorvError> next();
  // Whether every row has been taken (a column that fails counts as unused).
  bool all_used();

 private:
  explicit DeleteStarts(std::optional<columnar::RowIter<columnar::EncodedDeleteStartId>> rows)
      : rows_(std::move(rows)) {}
  std::optional<columnar::RowIter<columnar::EncodedDeleteStartId>> rows_;
};

// How op decoding reaches the decoded tables of the block it reads.
class ValueDecodedArenasTrait {
 public:
  virtual ~ValueDecodedArenasTrait() = default;
  virtual std::span<const common::InternalString> keys() const = 0;
  virtual std::span<const common::PeerID> peers() const = 0;
  virtual std::expected<TreeOp, common::DorvError> decode_tree_op(
      std::span<const std::vector<std::uint8_t>> positions,
      const owned_value::IndexedTreeMove& move, common::PeerID peer,
      common::Counter counter) const = 0;
};

// The tables of a change block. Indexed tree moves are not accepted in change
// blocks: decode_tree_op always answers DecodeDataCorruptionError.
class ValueDecodeArena final : public ValueDecodedArenasTrait {
 public:
  ValueDecodeArena(std::span<const common::PeerID> peers,
                   std::span<const common::InternalString> keys)
      : peers_(peers), keys_(keys) {}
  std::span<const common::InternalString> keys() const override { return keys_; }
  std::span<const common::PeerID> peers() const override { return peers_; }
  std::expected<TreeOp, common::DorvError> decode_tree_op(
      std::span<const std::vector<std::uint8_t>> positions,
      const owned_value::IndexedTreeMove& move, common::PeerID peer,
      common::Counter counter) const override;

 private:
  std::span<const common::PeerID> peers_;
  std::span<const common::InternalString> keys_;
};

// One op's content. `prop` is the op row's prop, (peer, counter) the id of the
// op's first atom; the value is consumed.
std::expected<InnerContent, common::DorvError> decode_op(
    const common::ContainerID& container, Value value, DeleteStarts& delete_starts,
    SharedArena& arena, const ValueDecodedArenasTrait& arenas,
    std::span<const std::vector<std::uint8_t>> positions, std::int32_t prop, common::PeerID peer,
    common::Counter counter);

}  // namespace dorv::internal
