// The trigram blocks as notes come, change and go: after the build, after
// the rows written since are sealed into the last block, and after blocks
// left with few live rows are merged, every narrowed scan finds what the
// sqlite3 tool finds by searching every note (instr on the lower-cased
// title and body: the notes are ASCII but for ideographs, which fold to
// themselves), and the blocks follow each other from row 1 without gaps.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "tarnwick/search/indexes.h"

namespace tarnwick::search {
namespace {

using testing::ids_of;
using testing::note;
using testing::sqlite_cli;

constexpr const char* vault = "blocks-vault";
constexpr std::uint64_t every = 100000;

// Made-up words of few letters, so that the pieces of a search text are
// found together in many notes that do not hold the text itself.
std::string made_up_word(std::mt19937& random) {
  static constexpr char letters[] = "aeiorstnl";
  std::string word;
  const std::size_t size = 3 + random() % 5;
  for (std::size_t i = 0; i < size; ++i)
    word += letters[random() % (sizeof letters - 1)];
  return word;
}

SearchDocument made_up_note(std::size_t number, double updated_at, std::mt19937& random,
                            int words = 12) {
  std::string body;
  for (int i = 0; i < words; ++i)
    body += made_up_word(random) + (i % 5 == 4 ? ".\n" : " ");
  // A few notes in Japanese or Chinese, for the short pieces.
  static const char* const ideographs[] = {"\u6771\u4eac", "\u5317\u4eac", "\u65e5\u672c\u8a9e",
                                           "\u6771"};
  if (number % 7 == 0)
    body += ideographs[random() % 4];
  return note("n" + std::to_string(number), made_up_word(random), body, updated_at);
}

class SearchTrigramBlocks : public ::testing::Test {
 protected:
  std::filesystem::path file() const {
    return temp_.path() / "search" / (std::string(vault) + ".sqlite");
  }

  // A narrowed scan for each search text, against the sqlite3 tool's search
  // of every note; ideographs go as a term, as the search box sends them.
  void expect_scans_find_every_match(const std::string& stage) {
    const std::vector<std::vector<std::string>> texts = {
        {"aeio"},         {"stone"},  {"rlnta"},
        {"ostril"},       {"sra"},    {"tlan"},
        {"\u6771\u4eac"}, {"\u5317"}, {"\u6771\u4eac", "\u65e5\u672c"}};
    for (const auto& group : texts) {
      SCOPED_TRACE(stage + ": " + group.front());
      ParsedQuery query;
      std::string where;
      if (group.size() == 1 && static_cast<unsigned char>(group.front()[0]) < 0x80) {
        query.literal = group.front();
      } else {
        for (const auto& text : group)
          query.terms.push_back(Term{std::nullopt, text, false, false, Connector::or_});
      }
      for (const auto& text : group)
        where += (where.empty() ? "" : " OR ") +
                 std::string("instr(lower(title || char(10) || body), '") + text + "')";
      auto hits = indexes_.query(vault, query, every);
      ASSERT_TRUE(hits) << hits.error().detail();
      EXPECT_EQ(ids_of(*hits), sqlite_cli(file(), "SELECT document_id FROM documents WHERE " +
                                                      where + " ORDER BY updated_at DESC;"));
    }
  }

  std::int64_t blocks_end() const {
    return std::stoll(
        sqlite_cli(file(), "SELECT coalesce(max(end), 1) FROM document_trigram_block_list;"));
  }
  std::int64_t block_count() const {
    return std::stoll(sqlite_cli(file(), "SELECT count(*) FROM document_trigram_block_list;"));
  }
  std::int64_t last_row() const {
    return std::stoll(sqlite_cli(file(), "SELECT coalesce(max(rowid), 0) FROM documents;"));
  }
  // Each block begins where the one before it ends, the first at row 1.
  void expect_blocks_follow_each_other() const {
    EXPECT_EQ(sqlite_cli(file(),
                         "SELECT count(*) FROM document_trigram_block_list AS a"
                         " WHERE first < end AND (first = 1 OR EXISTS (SELECT 1 FROM"
                         " document_trigram_block_list AS b WHERE b.end = a.first));"),
              std::to_string(block_count()) + "\n");
  }

  // Narrowed scans, each of which may take a step of the build or of the
  // blocks' upkeep, until the blocks end after `row` (at most `scans`).
  void scan_until_blocks_pass(std::int64_t row, int scans) {
    for (int i = 0; i < scans; ++i) {
      ASSERT_TRUE(indexes_.query(vault, {.literal = "ston"}, {}));
      if (blocks_end() > row)
        return;
    }
  }

  tarnwick::testing::TempDir temp_;
  SearchIndexes indexes_{temp_.path() / "search"};
};

TEST_F(SearchTrigramBlocks, ScansFindEveryMatchAsBlocksAreSealedAndMerged) {
  std::mt19937 random(20261218);
  std::vector<SearchDocument> notes;
  for (std::size_t i = 0; i < 9000; ++i)
    notes.push_back(made_up_note(i, 1000.0 + static_cast<double>(i), random));
  ASSERT_TRUE(indexes_.rebuild(vault, notes));

  expect_scans_find_every_match("while the table and its blocks are built");
  scan_until_blocks_pass(last_row(), 20);
  ASSERT_EQ(blocks_end(), last_row() + 1);
  EXPECT_EQ(block_count(), 3) << "blocks of at most 4,096 rows";
  expect_blocks_follow_each_other();
  expect_scans_find_every_match("after the build");

  // Edits write new rows after the blocks: the table narrows them until
  // there are enough to seal, and then they join the last block.
  double now = 20000;
  const auto edit = [&](std::size_t first, std::size_t count, std::size_t stride) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t number = (first + i * stride) % notes.size();
      notes[number] = made_up_note(number, now++, random);
      ASSERT_TRUE(indexes_.upsert(vault, notes[number]));
    }
  };
  // The first row after the blocks holds every search text.
  notes[1] =
      note("n1", "all", "aeio stone rlnta ostril sra tlan \u6771\u4eac \u5317 \u65e5\u672c", now++);
  ASSERT_TRUE(indexes_.upsert(vault, notes[1]));
  edit(0, 100, 89);
  ASSERT_TRUE(indexes_.remove(vault, "n5"));
  ASSERT_TRUE(indexes_.upsert(vault, made_up_note(9000, now++, random)));
  expect_scans_find_every_match("a few rows after the blocks");
  EXPECT_LT(blocks_end(), last_row()) << "too few rows to seal";

  edit(1, 400, 13);
  const std::int64_t tail_end = last_row();
  scan_until_blocks_pass(tail_end, 5);
  EXPECT_EQ(blocks_end(), tail_end + 1);
  EXPECT_EQ(block_count(), 3) << "the rows after the blocks fit in the last one";
  expect_blocks_follow_each_other();
  expect_scans_find_every_match("after the rows after the blocks were sealed");

  // Edit the notes of the first block and many of the second: the two are
  // left with few live rows between them, and a step merges them.
  for (int wave = 0; wave < 5; ++wave) {
    edit(static_cast<std::size_t>(wave) * 1000, 1000, 1);
    scan_until_blocks_pass(last_row(), 10);
    expect_blocks_follow_each_other();
  }
  scan_until_blocks_pass(last_row(), 10);
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(indexes_.query(vault, {.literal = "ston"}, {}));
  EXPECT_EQ(sqlite_cli(file(),
                       "SELECT count(*) FROM document_trigram_block_list"
                       " WHERE first = 1 AND end = 4097;"),
            "0\n")
      << "the first block is merged with the second";
  EXPECT_LE(block_count(), 9000 / 2048 + 1) << "neighbours whose live rows fit in one are merged";
  expect_blocks_follow_each_other();
  expect_scans_find_every_match("after the merges");
}

TEST_F(SearchTrigramBlocks, LongNotesMakeBlocksOfBoundedText) {
  std::mt19937 random(3);
  std::vector<SearchDocument> notes;
  for (std::size_t i = 0; i < 600; ++i)
    notes.push_back(made_up_note(i, 1000.0 + static_cast<double>(i), random, 2500));
  ASSERT_TRUE(indexes_.rebuild(vault, notes));
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(indexes_.query(vault, {.literal = "ston"}, {}));
  // About 2 MiB of folded text each, the last note read included; the notes
  // after the last block are too few to seal.
  EXPECT_GE(block_count(), 3);
  EXPECT_EQ(sqlite_cli(file(),
                       "SELECT count(*) FROM document_trigram_block_list"
                       " WHERE text > 2097152 + 20000 OR text < 2097152 - 20000;"),
            "0\n");
  EXPECT_LT(blocks_end(), last_row());
  expect_blocks_follow_each_other();
  expect_scans_find_every_match("with long notes");

  // Every note of the first block edited: it has no live rows left, and goes
  // into its neighbour, however much text that holds.
  const std::int64_t first_end = std::stoll(
      sqlite_cli(file(), "SELECT end FROM document_trigram_block_list WHERE first = 1;"));
  const std::int64_t blocks = block_count();
  for (std::int64_t row = 1; row < first_end; ++row) {
    const std::size_t number = static_cast<std::size_t>(row - 1);
    notes[number] = made_up_note(number, 5000.0 + static_cast<double>(row), random, 2500);
    ASSERT_TRUE(indexes_.upsert(vault, notes[number]));
  }
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(indexes_.query(vault, {.literal = "ston"}, {}));
  EXPECT_EQ(sqlite_cli(file(),
                       "SELECT count(*) FROM document_trigram_block_list"
                       " WHERE first = 1 AND end = " +
                           std::to_string(first_end) + ";"),
            "0\n");
  EXPECT_GE(block_count(), blocks - 1);
  expect_blocks_follow_each_other();
  expect_scans_find_every_match("after the first block's notes were edited");
}

TEST_F(SearchTrigramBlocks, AFileWithoutBlocksOrWithADamagedListIsHandled) {
  std::mt19937 random(7);
  std::vector<SearchDocument> notes;
  for (std::size_t i = 0; i < 600; ++i)
    notes.push_back(made_up_note(i, 1000.0 + static_cast<double>(i), random));
  ASSERT_TRUE(indexes_.rebuild(vault, notes));
  scan_until_blocks_pass(last_row(), 10);
  ASSERT_EQ(blocks_end(), last_row() + 1);

  // A file made before the blocks: the trigram table without them is built
  // again, blocks and all (a piece written into the old one is gone).
  sqlite_cli(file(),
             "DROP TABLE document_trigram_blocks; DROP TABLE document_trigram_block_list;"
             " INSERT INTO document_trigrams(rowid, pieces) VALUES (1, 'zzqzz');");
  const std::string old_piece =
      "SELECT count(*) FROM document_trigrams WHERE document_trigrams MATCH 'zqz';";
  ASSERT_EQ(sqlite_cli(file(), old_piece), "1\n");
  {
    SearchIndexes reopened(temp_.path() / "search");
    for (int i = 0; i < 10; ++i)
      ASSERT_TRUE(reopened.query(vault, {.literal = "ston"}, {}));
  }
  EXPECT_EQ(sqlite_cli(file(), old_piece), "0\n");
  EXPECT_EQ(blocks_end(), last_row() + 1);
  expect_scans_find_every_match("with the blocks built again");

  sqlite_cli(file(), "UPDATE document_trigram_blocks SET rows = x'0700';");
  auto hits = indexes_.query(vault, {.literal = "ston"}, {});
  ASSERT_FALSE(hits);
  EXPECT_NE(hits.error().detail().find("a trigram block's list is damaged"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::search
