// The position table: prefix compression, its bytes, reading it back, and
// restoring positions with each of their failures.
#include "dorv/internal/encoding/position_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "diagnostic_capture.h"
#include "dorv/columnar/to_dorv_error.h"
#include "hex.h"

namespace dorv::internal {
namespace {

using Bytes = std::vector<std::uint8_t>;
using columnar::PositionDelta;
using dorv::testing::hex;
using fractional_index::FractionalIndex;

std::vector<FractionalIndex> indexes(const std::vector<Bytes>& positions) {
  std::vector<FractionalIndex> out;
  for (const auto& p : positions) {
    out.push_back(FractionalIndex::from_bytes(p));
  }
  return out;
}

TEST(DorvPositionArena, PrefixCompression) {
  const struct {
    const char* name;
    std::vector<Bytes> positions;
    std::vector<PositionDelta> rows;
  } cases[] = {
      {"sorted",
       {{0x80}, {0x80, 0x40}, {0x80, 0x41}, {0x81}},
       {{0, {0x80}}, {1, {0x40}}, {1, {0x41}}, {0, {0x81}}}},
      {"a prefix of the next", {{0x80}, {0x80, 0x40}}, {{0, {0x80}}, {1, {0x40}}}},
      {"equal in a row", {{0x10, 0x20}, {0x10, 0x20}}, {{0, {0x10, 0x20}}, {2, {}}}},
      {"any order", {{0x90, 0x01}, {0x80}, {0x90}}, {{0, {0x90, 0x01}}, {0, {0x80}}, {0, {0x90}}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    const PositionArena arena = PositionArena::from_positions(indexes(c.positions));
    EXPECT_EQ(arena.rows, c.rows) << c.name;
    const auto restored = arena.try_parse_to_positions();
    ASSERT_TRUE(restored.has_value()) << c.name;
    EXPECT_EQ(*restored, c.positions) << c.name;
  }
}

TEST(DorvPositionArena, Bytes) {
  const PositionArena arena =
      PositionArena::from_positions(indexes({{0x80}, {0x80, 0x40}, {0x80, 0x41}, {0x81}}));
  // Two columns: the prefix lengths 0 1 1 0 as a literal 0, a run of two 1s
  // and a literal 0; the rests as a plain sequence of byte strings.
  const Bytes bytes =
      hex("01 02"
          " 06  01 00  04 01  01 00"
          " 09  04 01 80 01 40 01 41 01 81");
  EXPECT_EQ(arena.to_vec(), bytes);
  const auto back = PositionArena::deserialize(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, arena);
}

TEST(DorvPositionArena, ColumnsOfDifferentLengthsPairUp) {
  dorv::testing::DiagnosticCapture capture;
  // Three prefix lengths (0 1 1), two rests (80, 40).
  const auto back = PositionArena::deserialize(hex("01 02 04 01 00 04 01 05 02 01 80 01 40"));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->rows, (std::vector<PositionDelta>{{0, {0x80}}, {1, {0x40}}}));
  EXPECT_EQ(back->try_parse_to_positions(), (std::vector<Bytes>{{0x80}, {0x80, 0x40}}));
}

TEST(DorvPositionArena, BadTableBytes) {
  dorv::testing::DiagnosticCapture capture;
  const struct {
    const char* name;
    const char* bytes;
    const char* message;
  } cases[] = {
      {"field count 0", "00 02 01 00 01 00",
       "Unknown Error (compact serializer error: decode error: )"},
      {"one column", "01 01 01 00", "Unknown Error (compact serializer error: decode error: )"},
      {"no bytes", "", "Unknown Error (compact serializer error: unexpected end of input)"},
      {"a column cut short", "01 02 05 02",
       "Unknown Error (compact serializer error: unexpected end of input)"},
      {"a rest column that does not decode", "01 02 02 01 00 03 05 01 80",
       "Unknown Error (compact serializer error: decode error: )"},
  };
  for (const auto& c : cases) {
    const auto read = PositionArena::deserialize(hex(c.bytes));
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_EQ(columnar::to_dorv_error(read.error()).message(), c.message) << c.name;
  }
}

TEST(DorvPositionArena, RestoringFailures) {
  const struct {
    const char* name;
    std::vector<PositionDelta> rows;
    const char* message;
  } cases[] = {
      {"first row shares a prefix",
       {{1, {0x80}}},
       "Decode error: (Decode position arena failed: first common prefix is nonzero)"},
      {"longer than the position before",
       {{0, {0x80}}, {2, {0x40}}},
       "Decode error: (Decode position arena failed: common prefix out of range)"},
      {"a huge prefix is out of range before it can overflow",
       {{0, {0x80}}, {1, {}}, {~std::uint64_t{0}, {0x01}}},
       "Decode error: (Decode position arena failed: common prefix out of range)"},
  };
  for (const auto& c : cases) {
    const auto restored = PositionArena{c.rows}.try_parse_to_positions();
    ASSERT_FALSE(restored.has_value()) << c.name;
    EXPECT_EQ(restored.error().message(), c.message) << c.name;
  }
}

// Rows that each repeat all of the position before and add a byte restore a
// quadratic number of bytes; past the budget that is refused.
TEST(DorvPositionArena, RestoredBytesStayWithinBudget) {
  std::vector<PositionDelta> growing{{0, {0x01}}};
  for (std::uint64_t i = 1; i < 3000; ++i) {
    growing.push_back({i, {0x01}});
  }
  // 3000 rows restore 4.5 million bytes from 6000 bytes of rows.
  const auto refused = PositionArena{growing}.try_parse_to_positions();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "Decode error: (Decode position arena failed: position length overflow)");
  growing.resize(1000);  // 500,500 bytes: within the slack
  EXPECT_TRUE(PositionArena{growing}.try_parse_to_positions().has_value());
}

// Sorted distinct positions, as the writers register them, survive the bytes.
TEST(DorvPositionArena, RandomTablesRoundTrip) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    std::set<Bytes> sorted;
    for (int i = static_cast<int>(rng() % 40); i > 0; --i) {
      Bytes p(1 + rng() % 6);
      for (auto& b : p) {
        b = static_cast<std::uint8_t>(0x7E + rng() % 4);
      }
      sorted.insert(p);
    }
    const std::vector<Bytes> positions(sorted.begin(), sorted.end());
    const PositionArena arena = PositionArena::from_positions(indexes(positions));
    const auto back = PositionArena::deserialize(arena.to_vec());
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->try_parse_to_positions(), positions);
  }
}

// Damaged tables: every cut and flipped byte of real tables reads as rows or
// fails with the codec's error, and the rows restore or fail with one of the
// three texts; nothing stops.
TEST(DorvPositionArena, DamagedTablesNeverStop) {
  dorv::testing::DiagnosticCapture capture;
  std::mt19937 rng(13);
  for (int round = 0; round < 2000; ++round) {
    std::set<Bytes> sorted;
    for (int i = static_cast<int>(rng() % 8); i > 0; --i) {
      sorted.insert(Bytes(1 + rng() % 4, static_cast<std::uint8_t>(0x7F + rng() % 3)));
    }
    Bytes bytes =
        PositionArena::from_positions(indexes(std::vector<Bytes>(sorted.begin(), sorted.end())))
            .to_vec();
    for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips) {
      bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    }
    bytes.resize(rng() % (bytes.size() + 1));
    const auto table = PositionArena::deserialize(bytes);
    if (!table) {
      EXPECT_TRUE(columnar::to_dorv_error(table.error()).message().starts_with("Unknown Error ("));
      continue;
    }
    const auto positions = table->try_parse_to_positions();
    if (!positions) {
      EXPECT_TRUE(
          positions.error().message().starts_with("Decode error: (Decode position arena failed: "));
    }
  }
}

}  // namespace
}  // namespace dorv::internal
