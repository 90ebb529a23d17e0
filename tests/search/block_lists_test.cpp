// The lists of the trigram blocks: every piece's list holds exactly the
// notes whose folded texts hold the piece, read back at any first row in
// either stored form, whichever is shorter; a damaged list is refused; and
// every piece a search text of a note asks for is among the pieces the
// note's lists are made of, for any text, broken UTF-8 included.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "detail/block_lists.h"
#include "detail/pieces.h"
#include "detail/trigrams.h"
#include "tarnwick/search/text.h"

namespace tarnwick::search::detail {
namespace {

// The rows set in `rows` below `end`.
std::vector<std::int64_t> rows_in(const RowBits& rows, std::int64_t end) {
  std::vector<std::int64_t> out;
  for (std::int64_t row = 0; row < end; ++row) {
    if (rows.test(row))
      out.push_back(row);
  }
  return out;
}

TEST(SearchBlockLists, ListsHoldTheNotesOfEachPieceInTheShorterForm) {
  std::mt19937 random(11);
  struct Case {
    const char* name;
    std::uint32_t span;
    double share;  // of the notes that hold the common piece
  };
  const Case cases[] = {{"one note", 1, 1.0},
                        {"a byte of places", 8, 0.5},
                        {"sparse", 4096, 0.01},
                        {"dense", 4096, 0.6},
                        {"every note", 4096, 1.0},
                        {"an odd span", 4099, 0.3},
                        {"a wide sparse span", 70000, 0.002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockLists lists;
    std::map<std::uint64_t, std::set<std::uint32_t>> expected;
    std::bernoulli_distribution holds(c.share);
    for (std::uint32_t place = 0; place < c.span; ++place) {
      // Every note holds "abc" twice (a piece counts once per note), some
      // "zzz", and one piece of its own.
      std::string text = "abcabc " + std::to_string(place);
      if (holds(random))
        text += " zzz";
      if (c.span > 5000 && random() % 50 != 0)
        continue;
      lists.add(place, text);
      for_each_piece(text,
                     [&](std::string_view piece) { expected[piece_hash(piece)].insert(place); });
    }
    const auto stored = lists.lists(c.span);
    ASSERT_EQ(stored.size(), expected.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const auto& [hash, list] = stored[i];
      if (i > 0)
        EXPECT_LT(stored[i - 1].first, hash) << "in the order of the hashes";
      const std::set<std::uint32_t>& places = expected.at(hash);
      // The shorter form: never longer than the bits of every place.
      EXPECT_LE(list.size(), 1 + (c.span + 7) / 8);
      if (list[0] == 1)
        EXPECT_EQ(list.size(), 1 + (c.span + 7) / 8);
      for (const std::int64_t first : {1, 63, 64, 1000}) {
        RowBits rows;
        rows.clear(first + c.span + 70);
        ASSERT_TRUE(add_listed_rows(list, first, rows));
        std::vector<std::int64_t> want;
        for (const std::uint32_t place : places)
          want.push_back(first + place);
        ASSERT_EQ(rows_in(rows, first + c.span + 70), want) << "from row " << first;
      }
    }
  }
}

TEST(SearchBlockLists, DamagedListsAreRefused) {
  const struct {
    const char* name;
    std::string list;
  } cases[] = {
      {"empty", ""},
      {"of no form", std::string("\x07\x01", 2)},
      {"a varint cut short", std::string("\x00\x81", 2)},
      {"a varint too long", std::string("\x00\xff\xff\xff\xff\xff\x01", 7)},
      {"a place twice", std::string("\x00\x05\x00", 3)},
  };
  for (const auto& c : cases) {
    RowBits rows;
    rows.clear(1 << 20);
    EXPECT_FALSE(add_listed_rows(c.list, 1, rows)) << c.name;
  }
  RowBits rows;
  rows.clear(100);
  EXPECT_TRUE(add_listed_rows(std::string("\x00\x00\x02", 3), 10, rows)) << "a first place of 0";
  EXPECT_EQ(rows_in(rows, 100), (std::vector<std::int64_t>{10, 12}));
}

// Random texts of ASCII, accented letters, ideographs, kana and bytes that
// are no UTF-8: every piece that a search text found in a note's folded
// texts asks for is a piece of those texts.
TEST(SearchBlockLists, EveryPieceASearchTextAsksForIsAPieceOfTheNotesThatHoldIt) {
  std::mt19937 random(5);
  const std::vector<std::string> alphabet = {"a",      "b",        "C",       " ",
                                             "\n",     "\u00e9",   "E\u0301", "\u6771",
                                             "\u4eac", "\u304c",   "\uff21",  "\xf0\x9f\x98\x80",
                                             "\x80",   "\xe6\x9d", "\xff"};
  for (int round = 0; round < 300; ++round) {
    std::string body;
    const int size = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < size; ++i)
      body += alphabet[random() % alphabet.size()];
    const std::string folded = folded_texts("T", "p.md", "", "", body);
    std::set<std::uint64_t> pieces;
    for_each_piece(folded, [&](std::string_view piece) { pieces.insert(piece_hash(piece)); });

    // Search texts cut from the folded body at character boundaries.
    const std::string folded_body = text::fold(body);
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < folded_body.size(); ++at) {
      if ((static_cast<unsigned char>(folded_body[at]) & 0xC0) != 0x80)
        starts.push_back(at);
    }
    starts.push_back(folded_body.size());
    for (std::size_t from = 0; from + 1 < starts.size(); ++from) {
      for (std::size_t to = from + 1; to < starts.size(); ++to) {
        const std::string needle = folded_body.substr(starts[from], starts[to] - starts[from]);
        const auto asked = trigram_pieces({{needle}}, nullptr, 1000);
        if (!asked)
          continue;
        for (const std::string& piece : asked->front())
          ASSERT_TRUE(pieces.count(piece_hash(piece)))
              << "body \"" << body << "\", text \"" << needle << "\", piece \"" << piece << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::search::detail
