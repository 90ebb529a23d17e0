// Column kinds and the record container: byte layouts, the reading rules for
// column counts and lengths, and eager reading against lazy row iteration.
#include <gtest/gtest.h>

#include <random>

#include "dorv/columnar/columns.h"
#include "test_bytes.h"

namespace dorv::columnar {
namespace {

using testing::hex;

// Row shapes of the engine: operations of a change block, deletion starts and
// the arena of encoded positions.
struct OpRow {
  std::uint32_t container_index = 0;
  std::int32_t prop = 0;
  std::uint8_t value_type = 0;
  std::uint32_t len = 0;
  using Columns =
      std::tuple<Column<&OpRow::container_index, ColumnKind::DeltaRle>,
                 Column<&OpRow::prop, ColumnKind::DeltaRle>,
                 Column<&OpRow::value_type, ColumnKind::Rle>, Column<&OpRow::len, ColumnKind::Rle>>;
  bool operator==(const OpRow&) const = default;
};

struct DeleteStartRow {
  std::uint64_t peer_index = 0;
  std::int32_t counter = 0;
  std::int64_t len = 0;
  using Columns = std::tuple<Column<&DeleteStartRow::peer_index, ColumnKind::DeltaRle>,
                             Column<&DeleteStartRow::counter, ColumnKind::DeltaRle>,
                             Column<&DeleteStartRow::len, ColumnKind::DeltaRle>>;
  bool operator==(const DeleteStartRow&) const = default;
};

struct PositionRow {
  std::uint64_t common_prefix_length = 0;
  Bytes rest;
  using Columns = std::tuple<Column<&PositionRow::common_prefix_length, ColumnKind::Rle>,
                             Column<&PositionRow::rest, ColumnKind::Generic>>;
  bool operator==(const PositionRow&) const = default;
};

struct FlagRow {
  bool flag = false;
  std::uint64_t size = 0;
  using Columns = std::tuple<Column<&FlagRow::flag, ColumnKind::BoolRle>,
                             Column<&FlagRow::size, ColumnKind::Generic>>;
  bool operator==(const FlagRow&) const = default;
};

template <class Row>
std::vector<Row> read_lazily(ByteView bytes) {
  auto iter = iter_from_bytes<Row>(bytes);
  EXPECT_TRUE(iter.has_value());
  std::vector<Row> out;
  while (iter) {
    auto row = iter->next();
    EXPECT_TRUE(row.has_value());
    if (!row || !*row) {
      break;
    }
    out.push_back(**row);
  }
  return out;
}

struct RleRow {
  std::uint64_t v;
  using Columns = std::tuple<Column<&RleRow::v, ColumnKind::Rle>>;
};
struct GenericRow {
  std::uint64_t v;
  using Columns = std::tuple<Column<&GenericRow::v, ColumnKind::Generic>>;
};

TEST(DorvColumnarColumns, SingleColumnLayouts) {
  EXPECT_EQ(to_vec(std::vector<RleRow>{{5}, {5}, {5}}), hex("01 01 02 06 05"));
  EXPECT_EQ(to_vec(std::vector<GenericRow>{{3}, {300}}), hex("01 01 04 02 03 AC 02"));
}

TEST(DorvColumnarColumns, EmptyRecords) {
  EXPECT_EQ(to_vec(std::vector<OpRow>{}), hex("01 04 00 00 00 00"));
  EXPECT_EQ(to_vec(std::vector<PositionRow>{}), hex("01 02 00 01 00"));
  EXPECT_EQ(from_bytes<PositionRow>(hex("01 02 00 01 00")), std::vector<PositionRow>{});
}

TEST(DorvColumnarColumns, RecordLayoutAndRoundTrip) {
  std::vector<DeleteStartRow> rows{{0, 10, 1}, {0, 11, 1}, {2, 3, -4}};
  auto bytes = to_vec(rows);
  ASSERT_TRUE(bytes.has_value());
  // peer_index deltas 0 0 2, counter deltas 10 1 -8, len deltas 1 0 -5.
  EXPECT_EQ(*bytes, hex("01 03 04 04 00 01 04 04 05 14 02 0F 04 05 02 00 09"));
  EXPECT_EQ(from_bytes<DeleteStartRow>(*bytes), rows);
  EXPECT_EQ(read_lazily<DeleteStartRow>(*bytes), rows);

  Bytes extra = *bytes;
  extra.insert(extra.end(), {0xFF, 0x00});
  EXPECT_EQ(from_bytes<DeleteStartRow>(extra), rows);
}

TEST(DorvColumnarColumns, ColumnCountsAndLengths) {
  // A fourth column the row type does not have is ignored.
  EXPECT_EQ(from_bytes<DeleteStartRow>(hex("01 04 02 01 02 02 01 04 02 01 06 00")),
            (std::vector<DeleteStartRow>{{1, 2, 3}}));
  // Columns of different lengths: as many rows as the shortest.
  EXPECT_EQ(from_bytes<DeleteStartRow>(hex("01 03 02 04 02 02 01 02 03 03 06 00")),
            (std::vector<DeleteStartRow>{{1, 1, 3}}));

  struct Case {
    std::string bytes;
    SerializeErrorKind kind;
  };
  const Case failures[] = {
      {"", SerializeErrorKind::EndOfInput},
      {"00", SerializeErrorKind::DecodeCustom},
      {"01 02 00 00", SerializeErrorKind::DecodeCustom},
      {"01 03 05 00", SerializeErrorKind::EndOfInput},
      {"01 03 FF FF FF FF FF FF FF FF FF FF", SerializeErrorKind::BadVarint},
  };
  for (const Case& c : failures) {
    auto eager = from_bytes<DeleteStartRow>(hex(c.bytes));
    ASSERT_FALSE(eager.has_value()) << c.bytes;
    EXPECT_EQ(eager.error(), ColumnarError::serialize(c.kind)) << c.bytes;
    auto lazy = iter_from_bytes<DeleteStartRow>(hex(c.bytes));
    ASSERT_FALSE(lazy.has_value()) << c.bytes;
    EXPECT_EQ(lazy.error(), ColumnarError::serialize(c.kind)) << c.bytes;
  }
}

TEST(DorvColumnarColumns, StrategyFailureIsReportedOnStandardError) {
  // A size column whose running value goes negative: deltas 1, -2.
  Bytes bytes = hex("01 03 03 03 02 03 02 01 00 02 01 00");
  ::testing::internal::CaptureStderr();
  auto rows = from_bytes<DeleteStartRow>(bytes);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error(), ColumnarError::serialize(SerializeErrorKind::DecodeCustom));
  EXPECT_EQ(err,
            "Column Deserialize Error: RleDecodeError(\"-1 cannot be safely converted from "
            "i128\")\n");

  // The lazy reader hands the same failure to the caller when the row is read.
  auto iter = iter_from_bytes<DeleteStartRow>(bytes);
  ASSERT_TRUE(iter.has_value());
  auto first = iter->next();
  ASSERT_TRUE(first.has_value());
  auto second = iter->next();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(), "-1 cannot be safely converted from i128");
}

TEST(DorvColumnarColumns, RandomRecordsReadEagerlyAndLazily) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 100; ++round) {
    std::size_t n = rng() % 300;
    std::vector<OpRow> ops;
    std::vector<PositionRow> positions;
    std::vector<FlagRow> flags;
    for (std::size_t i = 0; i < n; ++i) {
      ops.push_back({static_cast<std::uint32_t>(rng() % 4),
                     static_cast<std::int32_t>(rng() % 9) - 4, static_cast<std::uint8_t>(rng() % 3),
                     static_cast<std::uint32_t>(rng() % 1000)});
      Bytes rest(rng() % 5);
      for (auto& b : rest) {
        b = static_cast<std::uint8_t>(rng());
      }
      positions.push_back({rng() % 3, rest});
      flags.push_back({rng() % 3 == 0, rng()});
    }
    auto op_bytes = to_vec(ops);
    ASSERT_TRUE(op_bytes.has_value());
    EXPECT_EQ(from_bytes<OpRow>(*op_bytes), ops);
    EXPECT_EQ(read_lazily<OpRow>(*op_bytes), ops);
    auto pos_bytes = to_vec(positions);
    ASSERT_TRUE(pos_bytes.has_value());
    EXPECT_EQ(from_bytes<PositionRow>(*pos_bytes), positions);
    EXPECT_EQ(read_lazily<PositionRow>(*pos_bytes), positions);
    auto flag_bytes = to_vec(flags);
    ASSERT_TRUE(flag_bytes.has_value());
    EXPECT_EQ(from_bytes<FlagRow>(*flag_bytes), flags);
    EXPECT_EQ(read_lazily<FlagRow>(*flag_bytes), flags);
  }
}

}  // namespace
}  // namespace dorv::columnar
