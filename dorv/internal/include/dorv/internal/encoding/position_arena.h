// The table of tree positions (fractional indexes) of a change block or a
// tree snapshot, prefix-compressed: each row keeps how many leading bytes its
// position shares with the one before it and the bytes after those. Writers
// register the positions in ascending byte order first, so rows are sorted and
// distinct and each stores only what its position adds.
//
// Byte form (the columnar record container): 01 (one field), 02 (two
// columns), then the common_prefix_length column as a run-length column of
// unsigned numbers and the rest column as a plain sequence of byte strings,
// each column a LEB128-length-prefixed byte string. The positions 80, 80 40,
// 80 41, 81 become the rows (0, 80), (1, 40), (1, 41), (0, 81).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/error.h"
#include "dorv/columnar/rows.h"
#include "dorv/common/error.h"
#include "dorv/fractional_index/fractional_index.h"

namespace dorv::internal {

struct PositionArena {
  std::vector<columnar::PositionDelta> rows;

  // One row per position, in the given order (any order is taken).
  static PositionArena from_positions(std::span<const fractional_index::FractionalIndex> positions);
  std::vector<std::uint8_t> to_vec() const;
  // A field count of 0, a column count below 2 or a column that does not
  // decode fails with the columnar codec's error. The rows pair the columns
  // value by value, as many as the shorter column holds.
  static columnar::Result<PositionArena> deserialize(bytes::ByteView bytes);

  // The positions in row order, or a DecodeError: "Decode position arena
  // failed: first common prefix is nonzero" when the first row shares a
  // prefix, "... common prefix out of range" when a row shares more than its
  // predecessor holds, "... position length overflow" when a position's
  // length overflows or the positions together would hold more than 64 bytes
  // for each byte of the rows plus 1 MiB (rows that each repeat all of their
  // predecessor would otherwise restore a quadratic number of bytes).
  std::expected<std::vector<std::vector<std::uint8_t>>, common::DorvError> try_parse_to_positions()
      const;

  friend bool operator==(const PositionArena&, const PositionArena&) = default;
};

}  // namespace dorv::internal
