// The row types the engine stores through the record container, each with
// its columns in the order they are written:
//
// - EncodedOp, the operations of a change block: container_index (DeltaRle
//   of u32), prop (DeltaRle of i32), value_type (AnyRle of u8), len (AnyRle
//   of u32).
// - EncodedDeleteStartId, the starts of deleted spans of a change block:
//   peer_index (DeltaRle of u64), counter (DeltaRle of i32), len (DeltaRle
//   of i64, negative for a backward deletion).
// - EncodedListId, the element ids of list snapshots (also the full ids of
//   movable-list items): peer_idx (DeltaRle of u64), counter (DeltaRle of
//   i32), lamport_sub_counter (DeltaRle of i32: the Lamport time minus the
//   counter).
// - PositionDelta, the arena of encoded positions: common_prefix_length
//   (AnyRle of u64), rest (a plain sequence of byte strings).
#pragma once

#include <cstdint>
#include <tuple>

#include "dorv/columnar/columns.h"

namespace dorv::columnar {

struct EncodedOp {
  std::uint32_t container_index = 0;
  std::int32_t prop = 0;
  std::uint8_t value_type = 0;
  std::uint32_t len = 0;

  using Columns = std::tuple<Column<&EncodedOp::container_index, ColumnKind::delta_rle>,
                             Column<&EncodedOp::prop, ColumnKind::delta_rle>,
                             Column<&EncodedOp::value_type, ColumnKind::rle>,
                             Column<&EncodedOp::len, ColumnKind::rle>>;
  bool operator==(const EncodedOp&) const = default;
};

struct EncodedDeleteStartId {
  std::uint64_t peer_index = 0;
  std::int32_t counter = 0;
  std::int64_t len = 0;

  using Columns = std::tuple<Column<&EncodedDeleteStartId::peer_index, ColumnKind::delta_rle>,
                             Column<&EncodedDeleteStartId::counter, ColumnKind::delta_rle>,
                             Column<&EncodedDeleteStartId::len, ColumnKind::delta_rle>>;
  bool operator==(const EncodedDeleteStartId&) const = default;
};

struct EncodedListId {
  std::uint64_t peer_idx = 0;
  std::int32_t counter = 0;
  std::int32_t lamport_sub_counter = 0;

  using Columns = std::tuple<Column<&EncodedListId::peer_idx, ColumnKind::delta_rle>,
                             Column<&EncodedListId::counter, ColumnKind::delta_rle>,
                             Column<&EncodedListId::lamport_sub_counter, ColumnKind::delta_rle>>;
  bool operator==(const EncodedListId&) const = default;
};

struct PositionDelta {
  std::uint64_t common_prefix_length = 0;
  std::vector<std::uint8_t> rest;

  using Columns = std::tuple<Column<&PositionDelta::common_prefix_length, ColumnKind::rle>,
                             Column<&PositionDelta::rest, ColumnKind::generic>>;
  bool operator==(const PositionDelta&) const = default;
};

}  // namespace dorv::columnar
