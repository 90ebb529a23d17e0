// Column kinds and the record container: byte layouts, the reading rules for
// column counts and lengths, and eager reading against lazy row iteration.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "diagnostic_capture.h"
#include "dorv/bytes/bytes.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"
#include "hex.h"

namespace dorv::columnar {
namespace {

using testing::hex;

// A row shape with a BoolRle column and a plain sequence of sizes, which no
// engine row has.
struct FlagRow {
  bool flag = false;
  std::uint64_t size = 0;
  using Columns = std::tuple<Column<&FlagRow::flag, ColumnKind::bool_rle>,
                             Column<&FlagRow::size, ColumnKind::generic>>;
  bool operator==(const FlagRow&) const = default;
};

template <class Row>
std::vector<Row> read_lazily(bytes::ByteView bytes) {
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
  using Columns = std::tuple<Column<&RleRow::v, ColumnKind::rle>>;
};
struct GenericRow {
  std::uint64_t v;
  using Columns = std::tuple<Column<&GenericRow::v, ColumnKind::generic>>;
};

TEST(DorvColumnarColumns, SingleColumnLayouts) {
  EXPECT_EQ(to_vec(std::vector<RleRow>{{5}, {5}, {5}}), hex("01 01 02 06 05"));
  EXPECT_EQ(to_vec(std::vector<GenericRow>{{3}, {300}}), hex("01 01 04 02 03 AC 02"));
}

// Columns on their own: each one byte string, read back whole.
template <class Column>
void expect_column(const Column& column, const std::string& bytes) {
  ColumnarEncoder out;
  column.serialize(out);
  EXPECT_EQ(out.bytes(), hex(bytes)) << bytes;
  std::vector<std::uint8_t> input = hex(bytes);
  ColumnarDecoder in(input);
  auto back = Column::deserialize(in);
  ASSERT_TRUE(back.has_value()) << bytes;
  EXPECT_EQ(back->values, column.values) << bytes;
  EXPECT_TRUE(in.at_end()) << bytes;
}

TEST(DorvColumnarColumns, ColumnsOnTheirOwn) {
  dorv::testing::DiagnosticCapture capture;
  expect_column(RleColumn<std::uint64_t>{{5, 5, 5}}, "02 06 05");
  expect_column(GenericColumn<std::uint64_t>{{3, 300}}, "04 02 03 AC 02");
  expect_column(RleColumn<std::uint64_t>{}, "00");
  expect_column(DeltaRleColumn<std::uint32_t>{}, "00");
  expect_column(BoolRleColumn{}, "00");
  expect_column(GenericColumn<std::uint64_t>{}, "01 00");
  expect_column(GenericColumn<std::vector<std::uint8_t>>{{{'a'}, {}}}, "04 02 01 61 00");
  expect_column(DeltaRleColumn<std::uint32_t>{{10, 11, 12, 13}}, "04 01 14 06 02");
  expect_column(DeltaRleColumn<std::int32_t>{{-1, -1}}, "03 03 01 00");
  expect_column(DeltaRleColumn<std::int64_t>{{INT64_MIN}}, "0B 01 FF FF FF FF FF FF FF FF FF 01");
  expect_column(BoolRleColumn{{true, true, false}}, "03 00 02 01");
  EXPECT_EQ((BoolRleColumn{{true, true, false}}.encode()), hex("00 02 01"));

  // Bytes left inside the byte string after the content are ignored.
  std::vector<std::uint8_t> padded = hex("05 01 07 AA BB CC 09");
  ColumnarDecoder in(padded);
  auto generic = GenericColumn<std::uint64_t>::deserialize(in);
  EXPECT_EQ(generic->values, std::vector<std::uint64_t>{7});
  EXPECT_EQ(in.finalize().size(), 1u);

  // A strategy failure: reported to the diagnostics sink, then the custom-decode kind.
  std::vector<std::uint8_t> negative = hex("04 01 02 01 03");  // 1, then -2
  ColumnarDecoder neg(negative);
  auto failed = DeltaRleColumn<std::uint64_t>::deserialize(neg);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), SerializeErrorKind::decode_custom);
  EXPECT_EQ(capture.take(),
            std::vector<std::string>{
                "Column Deserialize Error: RleDecodeError(\"-1 cannot be safely converted from "
                "i128\")"});
  std::vector<std::uint8_t> cut = hex("05 01");
  ColumnarDecoder short_input(cut);
  auto truncated = RleColumn<std::uint64_t>::deserialize(short_input);
  ASSERT_FALSE(truncated.has_value());
  EXPECT_EQ(truncated.error(), SerializeErrorKind::end_of_input);
}

TEST(DorvColumnarColumns, EmptyRecords) {
  EXPECT_EQ(to_vec(std::vector<EncodedOp>{}), hex("01 04 00 00 00 00"));
  EXPECT_EQ(to_vec(std::vector<PositionDelta>{}), hex("01 02 00 01 00"));
  EXPECT_EQ(from_bytes<PositionDelta>(hex("01 02 00 01 00")), std::vector<PositionDelta>{});
}

// The engine's row types: their record bytes, empty and with rows, read back
// eagerly and lazily.
template <class Row>
void expect_record(const std::vector<Row>& rows, const std::string& bytes) {
  EXPECT_EQ(to_vec(rows), hex(bytes)) << bytes;
  EXPECT_EQ(from_bytes<Row>(hex(bytes)), rows) << bytes;
  EXPECT_EQ(read_lazily<Row>(hex(bytes)), rows) << bytes;
}

TEST(DorvColumnarColumns, EngineRowTypes) {
  expect_record<EncodedOp>({}, "01 04 00 00 00 00");
  // container_index deltas 0 0 1, prop deltas 0 1 1, value_type 1 1 4, len 3 3 1.
  expect_record<EncodedOp>({{0, 0, 1, 3}, {0, 1, 1, 3}, {1, 2, 4, 1}},
                           "01 04 04 04 00 01 02 04 01 00 04 02 04 04 01 01 04 04 04 03 01 01");
  expect_record<EncodedDeleteStartId>({}, "01 03 00 00 00");
  expect_record<EncodedDeleteStartId>({{3, -1, -2}}, "01 03 02 01 06 02 01 01 02 01 03");
  expect_record<EncodedListId>({}, "01 03 00 00 00");
  // peer deltas 0 0 1, counter deltas 5 1 1, lamport-minus-counter deltas 2 0 0.
  expect_record<EncodedListId>({{0, 5, 2}, {0, 6, 2}, {1, 7, 2}},
                               "01 03 04 04 00 01 02 04 01 0A 04 02 04 01 04 04 00");
  expect_record<PositionDelta>({}, "01 02 00 01 00");
  expect_record<PositionDelta>({{0, {'a', 'b'}}, {1, {'c'}}},
                               "01 02 03 03 00 01 06 02 02 61 62 01 63");
}

TEST(DorvColumnarColumns, RecordLayoutAndRoundTrip) {
  std::vector<EncodedDeleteStartId> rows{{0, 10, 1}, {0, 11, 1}, {2, 3, -4}};
  auto bytes = to_vec(rows);
  // peer_index deltas 0 0 2, counter deltas 10 1 -8, len deltas 1 0 -5.
  EXPECT_EQ(bytes, hex("01 03 04 04 00 01 04 04 05 14 02 0F 04 05 02 00 09"));
  EXPECT_EQ(from_bytes<EncodedDeleteStartId>(bytes), rows);
  EXPECT_EQ(read_lazily<EncodedDeleteStartId>(bytes), rows);

  std::vector<std::uint8_t> extra = bytes;
  extra.insert(extra.end(), {0xFF, 0x00});
  EXPECT_EQ(from_bytes<EncodedDeleteStartId>(extra), rows);
}

TEST(DorvColumnarColumns, ColumnCountsAndLengths) {
  // A fourth column the row type does not have is ignored.
  EXPECT_EQ(from_bytes<EncodedDeleteStartId>(hex("01 04 02 01 02 02 01 04 02 01 06 00")),
            (std::vector<EncodedDeleteStartId>{{1, 2, 3}}));
  // Columns of different lengths: as many rows as the shortest.
  EXPECT_EQ(from_bytes<EncodedDeleteStartId>(hex("01 03 02 04 02 02 01 02 03 03 06 00")),
            (std::vector<EncodedDeleteStartId>{{1, 1, 3}}));

  struct Case {
    std::string bytes;
    SerializeErrorKind kind;
  };
  const Case failures[] = {
      {"", SerializeErrorKind::end_of_input},
      {"00", SerializeErrorKind::decode_custom},
      {"01 02 00 00", SerializeErrorKind::decode_custom},
      {"01 03 05 00", SerializeErrorKind::end_of_input},
      {"01 03 FF FF FF FF FF FF FF FF FF FF", SerializeErrorKind::bad_varint},
  };
  for (const Case& c : failures) {
    auto eager = from_bytes<EncodedDeleteStartId>(hex(c.bytes));
    ASSERT_FALSE(eager.has_value()) << c.bytes;
    EXPECT_EQ(eager.error(), ColumnarError::serialize(c.kind)) << c.bytes;
    auto lazy = iter_from_bytes<EncodedDeleteStartId>(hex(c.bytes));
    ASSERT_FALSE(lazy.has_value()) << c.bytes;
    EXPECT_EQ(lazy.error(), ColumnarError::serialize(c.kind)) << c.bytes;
  }
}

// Whole records from outside data: only the rows that form are ever held,
// and a count the input cannot back is refused before anything is reserved.
TEST(DorvColumnarColumns, HostileCountsInRecords) {
  dorv::testing::DiagnosticCapture capture;
  // A run of a billion prefix lengths beside two byte strings: two rows.
  const std::vector<std::uint8_t> run = hex("01 02 06 80 A8 D6 B9 07 07 05 02 01 61 01 62");
  const std::vector<PositionDelta> two{{7, {'a'}}, {7, {'b'}}};
  EXPECT_EQ(from_bytes<PositionDelta>(run), two);
  EXPECT_EQ(read_lazily<PositionDelta>(run), two);

  // A byte-string count of 2^63 in a column of ten bytes.
  auto huge = from_bytes<PositionDelta>(hex("01 02 00 0A 80 80 80 80 80 80 80 80 80 01"));
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error(), ColumnarError::serialize(SerializeErrorKind::decode_custom));
  EXPECT_EQ(capture.take(),
            std::vector<std::string>{
                "Column Deserialize Error: SerializeError(DeserializeUnexpectedEnd)"});

  // A failure in the part of a column beyond the rows still fails the read:
  // the size column goes negative after a billion steps of -1 from 3.
  auto beyond =
      from_bytes<EncodedDeleteStartId>(hex("01 03 08 01 06 80 A8 D6 B9 07 01 02 01 00 02 01 00"));
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(capture.take(),
            std::vector<std::string>{
                "Column Deserialize Error: RleDecodeError(\"-1 cannot be safely converted from "
                "i128\")"});
}

TEST(DorvColumnarColumns, CountedRows) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t count;                 // when it opens
    std::optional<ColumnarError> error;  // otherwise
    std::size_t left = 0;                // bytes after the row vector
  };
  // A DeltaRle column of a billion equal values in six bytes, a column of two
  // values, and one that goes negative after a billion steps of -1 from 3.
  const std::vector<std::uint8_t> billion = hex("06 80 A8 D6 B9 07 00");
  std::vector<std::uint8_t> three = hex("03");
  three.insert(three.end(), billion.begin(), billion.end());
  const std::vector<std::uint8_t> two = hex("03 03 02 00");
  three.insert(three.end(), two.begin(), two.end());
  three.insert(three.end(), two.begin(), two.end());
  std::vector<std::uint8_t> four = three;
  four[0] = 0x04;
  const std::vector<std::uint8_t> extra = hex("02 AA BB 99");
  four.insert(four.end(), extra.begin(), extra.end());
  const std::vector<Case> cases = {
      {"shortest column", three, 2, std::nullopt, 0},
      {"a fourth column skipped, the bytes after kept", four, 2, std::nullopt, 1},
      {"two columns", hex("02 00 00"), 0,
       ColumnarError::serialize(SerializeErrorKind::decode_custom)},
      {"a column cut short", hex("03 00 00 05 01"), 0,
       ColumnarError::serialize(SerializeErrorKind::end_of_input)},
      {"a column that does not read", hex("03 08 01 06 80 A8 D6 B9 07 01 00 00"), 0,
       ColumnarError::rle_decode("-1 cannot be safely converted from i128")},
  };
  for (const Case& c : cases) {
    ColumnarDecoder in(c.bytes);
    auto rows = open_counted_rows<EncodedListId>(in);
    if (c.error) {
      ASSERT_FALSE(rows.has_value()) << c.name;
      EXPECT_EQ(rows.error().message(), c.error->message()) << c.name;
      continue;
    }
    ASSERT_TRUE(rows.has_value()) << c.name << ": " << rows.error().message();
    EXPECT_EQ(rows->count, c.count) << c.name;
    EXPECT_EQ(in.finalize().size(), c.left) << c.name;
    auto first = rows->rows.next();
    ASSERT_TRUE(first.has_value() && first->has_value()) << c.name;
    EXPECT_EQ(**first, (EncodedListId{0, 1, 1})) << c.name;
  }
}

TEST(DorvColumnarColumns, OpenRowsReadsContentLazily) {
  // Three columns and a fourth to skip, the first failing at its second
  // value (1 then -1 for an unsigned column), then a byte after the vector.
  const std::vector<std::uint8_t> bytes = hex("04 03 03 02 03  03 03 02 00  02 04 00  01 AA  77");
  ColumnarDecoder in(bytes);
  auto rows = open_rows<EncodedListId>(in);
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  EXPECT_EQ(in.finalize().size(), 1u);
  auto first = rows->next();
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ(**first, (EncodedListId{1, 1, 0}));
  auto second = rows->next();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), ColumnarError::rle_decode("-1 cannot be safely converted from i128"));
  ColumnarDecoder counted(bytes);
  auto checked = open_counted_rows<EncodedListId>(counted);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error(), ColumnarError::rle_decode("-1 cannot be safely converted from i128"));
  // The decoder borrows its bytes, so they outlive it.
  const std::vector<std::uint8_t> cut_short = hex("03 00 00");
  ColumnarDecoder short_input(cut_short);
  EXPECT_EQ(open_rows<EncodedListId>(short_input).error(),
            ColumnarError::serialize(SerializeErrorKind::end_of_input));
}

TEST(DorvColumnarColumns, StrategyFailureIsReportedAsADiagnostic) {
  dorv::testing::DiagnosticCapture capture;
  // A size column whose running value goes negative: deltas 1, -2.
  std::vector<std::uint8_t> bytes = hex("01 03 03 03 02 03 02 01 00 02 01 00");
  auto rows = from_bytes<EncodedDeleteStartId>(bytes);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error(), ColumnarError::serialize(SerializeErrorKind::decode_custom));
  EXPECT_EQ(capture.take(),
            std::vector<std::string>{
                "Column Deserialize Error: RleDecodeError(\"-1 cannot be safely converted from "
                "i128\")"});

  // The lazy reader hands the same failure to the caller when the row is read.
  auto iter = iter_from_bytes<EncodedDeleteStartId>(bytes);
  auto first = iter->next();
  auto second = iter->next();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text(), "-1 cannot be safely converted from i128");
}

TEST(DorvColumnarColumns, RandomRecordsReadEagerlyAndLazily) {
  std::mt19937_64 rng(3);
  for (int round = 0; round < 100; ++round) {
    std::size_t n = rng() % 300;
    std::vector<EncodedOp> ops;
    std::vector<PositionDelta> positions;
    std::vector<FlagRow> flags;
    std::vector<EncodedListId> ids;
    for (std::size_t i = 0; i < n; ++i) {
      ops.push_back({static_cast<std::uint32_t>(rng() % 4),
                     static_cast<std::int32_t>(rng() % 9) - 4, static_cast<std::uint8_t>(rng() % 3),
                     static_cast<std::uint32_t>(rng() % 1000)});
      std::vector<std::uint8_t> rest(rng() % 5);
      for (auto& b : rest) {
        b = static_cast<std::uint8_t>(rng());
      }
      positions.push_back({rng() % 3, rest});
      flags.push_back({rng() % 3 == 0, rng()});
      ids.push_back(
          {rng() % 3, static_cast<std::int32_t>(rng()), static_cast<std::int32_t>(rng() % 5)});
    }
    auto op_bytes = to_vec(ops);
    EXPECT_EQ(from_bytes<EncodedOp>(op_bytes), ops);
    EXPECT_EQ(read_lazily<EncodedOp>(op_bytes), ops);
    auto pos_bytes = to_vec(positions);
    EXPECT_EQ(from_bytes<PositionDelta>(pos_bytes), positions);
    EXPECT_EQ(read_lazily<PositionDelta>(pos_bytes), positions);
    auto flag_bytes = to_vec(flags);
    EXPECT_EQ(from_bytes<FlagRow>(flag_bytes), flags);
    EXPECT_EQ(read_lazily<FlagRow>(flag_bytes), flags);
    auto id_bytes = to_vec(ids);
    EXPECT_EQ(from_bytes<EncodedListId>(id_bytes), ids);
    EXPECT_EQ(read_lazily<EncodedListId>(id_bytes), ids);
  }
}

}  // namespace
}  // namespace dorv::columnar
