// The op rows of a change block read column by column: the four columns
// container_index (delta run-length of u32), prop (delta run-length of i32),
// value_type (run-length of u8) and len (run-length of u32) advance together,
// one row per step, without the rows ever being held as a table. The
// delta-coded columns keep their running sums in 128 bits; a sum outside its
// column's type fails with the text "{sum} cannot be safely converted from
// i128". At least four columns must be present; more are ignored.
#pragma once

#include <optional>
#include <utility>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/error.h"
#include "dorv/columnar/rows.h"

namespace dorv::internal {

class IterableEncodedOp;

// The four column readers of an `ops` section, before the first row.
class EncodedOpsIter {
 public:
  // Opens the `ops` section: a field count that is 0 or a column count below
  // 4 fails with the columnar codec's error.
  static columnar::Result<EncodedOpsIter> deserialize(bytes::ByteView ops) {
    auto rows = columnar::iter_from_bytes<columnar::EncodedOp>(ops);
    if (!rows) {
      return std::unexpected(std::move(rows.error()));
    }
    return EncodedOpsIter(std::move(*rows));
  }

  // The rows, one step each.
  IterableEncodedOp into_iter() &&;

 private:
  friend class IterableEncodedOp;
  explicit EncodedOpsIter(columnar::RowIter<columnar::EncodedOp> rows) : rows_(std::move(rows)) {}
  columnar::RowIter<columnar::EncodedOp> rows_;
};

// The op rows of an opened `ops` section, advancing every column by one.
class IterableEncodedOp {
 public:
  explicit IterableEncodedOp(EncodedOpsIter columns) : rows_(std::move(columns.rows_)) {}

  // The next row; none as soon as a column has no value left.
  columnar::Result<std::optional<columnar::EncodedOp>> next() { return rows_.next(); }

 private:
  columnar::RowIter<columnar::EncodedOp> rows_;
};

inline IterableEncodedOp EncodedOpsIter::into_iter() && {
  return IterableEncodedOp(std::move(*this));
}

}  // namespace dorv::internal
