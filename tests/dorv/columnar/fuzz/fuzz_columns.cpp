// Fuzzes the record container: from_bytes and the lazy row iterator must
// agree on every input for the engine's row types and a row type with every
// column kind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dorv/bytes/bytes.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"

namespace {

using namespace dorv::columnar;

struct MixedRow {
  std::uint64_t size = 0;
  std::vector<std::uint8_t> rest;
  bool flag = false;
  std::int64_t signed_size = 0;
  using Columns = std::tuple<Column<&MixedRow::size, ColumnKind::rle>,
                             Column<&MixedRow::rest, ColumnKind::generic>,
                             Column<&MixedRow::flag, ColumnKind::bool_rle>,
                             Column<&MixedRow::signed_size, ColumnKind::delta_rle>>;
  bool operator==(const MixedRow&) const = default;
};

constexpr std::size_t kMaxValues = 1u << 16;

// Whether a lazy reader over `column` ends (or fails) within kMaxValues: a
// run may claim a billion values.
template <class Reader>
bool short_column(dorv::bytes::ByteView column) {
  Reader reader(column);
  for (std::size_t i = 0; i <= kMaxValues; ++i) {
    Result<bool> more;
    if constexpr (std::is_same_v<Reader, BoolRleIter>) {
      auto v = reader.next();
      more = v ? Result<bool>(v->has_value()) : std::unexpected(v.error());
    } else {
      auto v = reader.try_next();
      more = v ? Result<bool>(v->has_value()) : std::unexpected(v.error());
    }
    if (!more || !*more) {
      return true;
    }
  }
  return false;
}

template <class Col>
bool small_column(ColumnarDecoder& in) {
  auto bytes = in.borrow_cow_bytes();
  if (!bytes) {
    return true;
  }
  using Value = typename Col::Value;
  if constexpr (Col::kind == ColumnKind::rle) {
    return short_column<AnyRleIter<Value>>(*bytes);
  } else if constexpr (Col::kind == ColumnKind::delta_rle) {
    return short_column<AnyRleIter<i128>>(*bytes);
  } else if constexpr (Col::kind == ColumnKind::bool_rle) {
    return short_column<BoolRleIter>(*bytes);
  } else {
    ColumnarDecoder generic(*bytes);
    auto count = generic.take_u64();
    return !count || *count <= kMaxValues;
  }
}

// The eager reader holds only the rows that form, so one short column keeps a
// record small however many values the other columns claim.
template <class Row, std::size_t... I>
bool small_columns(ColumnarDecoder& in, std::index_sequence<I...>) {
  return (small_column<std::tuple_element_t<I, typename Row::Columns>>(in) || ...);
}

template <class Row>
bool small_record(dorv::bytes::ByteView input) {
  ColumnarDecoder in(input);
  if (!in.take_u64() || !in.take_u64()) {
    return true;
  }
  return small_columns<Row>(in,
                            std::make_index_sequence<std::tuple_size_v<typename Row::Columns>>{});
}

template <class Row>
void run(dorv::bytes::ByteView input) {
  if (!small_record<Row>(input)) {
    return;
  }
  auto eager = from_bytes<Row>(input);
  auto lazy = iter_from_bytes<Row>(input);
  if (!lazy) {
    // The lazy reader checks only counts and lengths up front.
    if (eager) {
      std::abort();
    }
    return;
  }
  std::vector<Row> rows;
  bool failed = false;
  while (rows.size() <= kMaxValues) {
    auto row = lazy->next();
    if (!row) {
      failed = true;
      break;
    }
    if (!*row) {
      break;
    }
    rows.push_back(std::move(**row));
  }
  if (rows.size() > kMaxValues) {
    return;
  }
  if (eager) {
    // Eager reading decodes whole columns, so it may fail where the lazy one
    // stops early at the shortest column; when it succeeds they agree.
    if (failed || *eager != rows) {
      std::abort();
    }
    if (from_bytes<Row>(to_vec(*eager)) != *eager) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  dorv::bytes::ByteView input(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      run<EncodedOp>(input);
      break;
    case 1:
      run<EncodedDeleteStartId>(input);
      break;
    case 2:
      run<EncodedListId>(input);
      break;
    case 3:
      run<PositionDelta>(input);
      break;
    default:
      run<MixedRow>(input);
  }
  return 0;
}
