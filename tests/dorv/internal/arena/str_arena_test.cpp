// The string arena: chunks, totals and index entries, Unicode-to-byte
// conversion and rollback.
#include "str_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode_text.h"

namespace dorv::internal {
namespace {

using testing::utf16_units;
using testing::utf8;

std::vector<StrIndexEntry> entries(const StrArena& arena) {
  return {arena.index().begin(), arena.index().end()};
}

TEST(DorvStrArena, AppendsMakeTotalsAndEntries) {
  const struct {
    const char* name;
    std::vector<std::string> appends;
    StrIndexEntry totals;
    std::vector<StrIndexEntry> index;
  } cases[] = {
      {"nothing", {""}, {0, 0, 0}, {}},
      {"128 ASCII bytes", {std::string(128, 'a')}, {128, 128, 128}, {{0, 0, 0}}},
      {"129 ASCII bytes", {std::string(129, 'a')}, {129, 129, 129}, {{0, 0, 0}, {129, 129, 129}}},
      {"300 ASCII bytes",
       {std::string(300, 'a')},
       {300, 300, 300},
       {{0, 0, 0}, {129, 129, 129}, {258, 258, 258}}},
      {"an astral scalar", {utf8(U"\U0001F600")}, {4, 2, 1}, {{0, 0, 0}}},
      // 33 four-byte scalars: the chunk is cut after 132 bytes.
      {"four-byte scalars",
       {utf8(std::u32string(40, U'\U0001F600'))},
       {160, 80, 40},
       {{0, 0, 0}, {132, 66, 33}}},
      // 43 three-byte scalars make 129 bytes.
      {"three-byte scalars",
       {utf8(std::u32string(44, U'\u4E2D'))},
       {132, 44, 44},
       {{0, 0, 0}, {129, 43, 43}}},
      // Short appends share an entry until they add up to more than 128 bytes.
      {"short appends",
       {std::string(100, 'a'), std::string(28, 'b'), "c", std::string(10, 'd')},
       {139, 139, 139},
       {{0, 0, 0}, {129, 129, 129}}},
  };
  for (const auto& c : cases) {
    StrArena arena;
    std::string all;
    for (const auto& text : c.appends) {
      arena.alloc(text);
      all += text;
    }
    EXPECT_EQ((StrIndexEntry{arena.byte_total(), arena.utf16_total(), arena.unicode_total()}),
              c.totals)
        << c.name;
    EXPECT_EQ(entries(arena), c.index) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(arena.buffer().bytes().data()),
                          arena.buffer().size()),
              all)
        << c.name;
  }
}

// Every entry lies on a character boundary and entries are 129 to 260 bytes
// apart, the text after the last one at most 128 bytes, whatever the appends.
TEST(DorvStrArena, EntriesStayOnBoundariesAndInReach) {
  std::mt19937 rng(41);
  StrArena arena;
  std::u32string all;
  for (int round = 0; round < 400; ++round) {
    const auto scalars = testing::random_scalars(
        rng, std::uniform_int_distribution<std::size_t>(0, round % 7 == 0 ? 200 : 12)(rng));
    arena.alloc(utf8(scalars));
    all += scalars;
    const auto index = arena.index();
    ASSERT_FALSE(all.empty() && !index.empty());
    for (std::size_t i = 0; i < index.size(); ++i) {
      const std::u32string_view before = std::u32string_view(all).substr(0, index[i].unicode);
      ASSERT_EQ(index[i].bytes, utf8(before).size());
      ASSERT_EQ(index[i].utf16, utf16_units(before));
      if (i > 0) {
        ASSERT_GE(index[i].bytes - index[i - 1].bytes, 129u);
        ASSERT_LE(index[i].bytes - index[i - 1].bytes, 260u);
      }
    }
    if (!index.empty()) {
      ASSERT_LE(arena.byte_total() - index.back().bytes, 128u);
    }
  }
  EXPECT_EQ(arena.unicode_total(), all.size());
  EXPECT_EQ(arena.utf16_total(), utf16_units(all));
}

TEST(DorvStrArena, UnicodeToByte) {
  StrArena arena;
  // Characters of 1, 2, 3 and 1 bytes.
  arena.alloc(utf8(U"a\u00E9\u4E2Db"));
  const std::size_t bytes_at[] = {0, 1, 3, 6, 7};
  for (std::uint32_t u = 0; u <= 4; ++u) {
    EXPECT_EQ(arena.unicode_to_byte(u), bytes_at[u]) << u;
  }

  // Over many entries: every offset against the text itself.
  std::mt19937 rng(7);
  StrArena long_arena;
  const std::u32string scalars = testing::random_scalars(rng, 2000);
  long_arena.alloc(utf8(scalars));
  for (std::uint32_t u = 0; u <= scalars.size(); ++u) {
    ASSERT_EQ(long_arena.unicode_to_byte(u), utf8(scalars.substr(0, u)).size()) << u;
  }
}

TEST(DorvStrArena, RollbackToAFreshArenaEmptiesIt) {
  StrArena arena;
  const StrArenaCheckpoint fresh = arena.checkpoint();
  arena.alloc(std::string(500, 'x'));
  arena.rollback(fresh);
  EXPECT_EQ(arena.byte_total(), 0u);
  EXPECT_EQ(arena.utf16_total(), 0u);
  EXPECT_EQ(arena.unicode_total(), 0u);
  EXPECT_TRUE(arena.index().empty());
  EXPECT_EQ(arena.buffer().size(), 0u);
  EXPECT_EQ(arena.buffer().capacity(), 0u);
}

TEST(DorvStrArena, RollbackKeepsThePrefixInANewBuffer) {
  StrArena arena;
  arena.alloc(std::string(200, 'a'));
  const StrArenaCheckpoint checkpoint = arena.checkpoint();
  arena.alloc(utf8(U"\U0001F600\u00E9") + std::string(300, 'b'));
  const bytes::BytesSlice before = arena.buffer().slice(190, 210);
  const std::string before_bytes(before.as_str());

  arena.rollback(checkpoint);
  EXPECT_EQ(arena.checkpoint(), checkpoint);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(arena.buffer().bytes().data()),
                        arena.buffer().size()),
            std::string(200, 'a'));
  EXPECT_EQ(before.as_str(), before_bytes) << "a slice cut before the rollback keeps its bytes";

  // New text after the rollback reads as if the rolled-back text never was.
  arena.alloc("cd");
  EXPECT_EQ(arena.unicode_to_byte(201), 201u);
  EXPECT_EQ(arena.buffer().slice(200, 202).as_str(), "cd");
  EXPECT_EQ(before.as_str(), before_bytes);
}

TEST(DorvStrArenaDeathTest, OffsetsTheTextDoesNotHave) {
  StrArena empty;
  EXPECT_DEATH(empty.unicode_to_byte(0), "the string arena has no index to find Unicode offset 0");
  StrArena arena;
  arena.alloc("abc");
  EXPECT_DEATH(arena.unicode_to_byte(4), "Unicode offset 4 lies beyond the string arena's text");
}

}  // namespace
}  // namespace dorv::internal
