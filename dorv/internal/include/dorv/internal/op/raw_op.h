// `RawOpContent`: the arena-free form in which a local edit reaches the
// transaction: list inserts carry their values or their text directly. The
// transaction has it turned into a stored `Op` (inner_convert_op), which moves
// the values and the text into the document's arena, and hands both forms to
// the document state as a `RawOp` and its `Op`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/op/content.h"
#include "dorv/internal/op/list_op.h"
#include "dorv/internal/op/tree_op.h"

namespace dorv::internal {

namespace raw_op {

// A text to insert, with its length in Unicode scalar values.
struct Text {
  std::string text;
  std::uint32_t unicode_len = 0;
  friend bool operator==(const Text&, const Text&) = default;
};

// Insert values into a list or movable list, or text into a text, at `pos`.
struct Insert {
  std::variant<std::vector<common::DorvValue>, Text> slice;
  std::uint64_t pos = 0;
  friend bool operator==(const Insert&, const Insert&) = default;
};

using ListOp = std::variant<Insert, DeleteSpanWithId, list_op::Move, list_op::Set,
                            list_op::StyleStart, list_op::StyleEnd>;

}  // namespace raw_op

using RawOpContent =
    std::variant<MapSet, raw_op::ListOp, std::shared_ptr<const TreeOp>, FutureContent>;

// One local operation with its identity: the id and Lamport time of its first
// atom and the container it edits.
struct RawOp {
  common::ID id;
  common::Lamport lamport = 0;
  ContainerIdx container;
  RawOpContent content;

  common::IdFull id_full() const { return {id.peer, lamport, id.counter}; }
};

}  // namespace dorv::internal
