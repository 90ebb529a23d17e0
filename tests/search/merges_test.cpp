// FTS5's merges of the segments of the notes' index: after a rebuild each
// write merges a bounded step, counted as the pages of FTS5's data table that
// the write made (read by the sqlite3 tool), the steps keep the segments few
// and leave the rebuild's single segment alone; a file with FTS5's own merges
// takes the bounded ones on open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "tarnwick/search/indexes.h"

namespace tarnwick::search {
namespace {

using testing::fts_segments;
using testing::note;
using testing::sqlite_cli;

constexpr const char* vault = "merges-vault";

class SearchMerges : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return temp_.path() / "search"; }
  std::filesystem::path file() const { return dir() / (std::string(vault) + ".sqlite"); }

  // The ids of the rows of the data table of FTS5's `table`: a page written
  // anew has an id that was not there before.
  std::set<std::int64_t> pages(const std::string& table = "documents") const {
    std::istringstream lines(sqlite_cli(file(), "SELECT id FROM " + table + "_data;"));
    std::set<std::int64_t> ids;
    for (std::string line; std::getline(lines, line);)
      ids.insert(std::stoll(line));
    return ids;
  }

  std::string merge_settings(const std::string& table = "documents") const {
    return sqlite_cli(file(), "SELECT k, v FROM " + table +
                                  "_config WHERE k IN ('automerge', 'crisismerge') ORDER BY k;");
  }

  // The most pages of `table` that one of the upserts of `notes` made.
  std::size_t most_pages_per_write(const std::vector<SearchDocument>& notes,
                                   const std::string& table) {
    std::set<std::int64_t> before = pages(table);
    std::size_t most = 0;
    for (const auto& note : notes) {
      EXPECT_TRUE(indexes_.upsert(vault, note));
      const std::set<std::int64_t> after = pages(table);
      std::vector<std::int64_t> made;
      std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                          std::back_inserter(made));
      most = std::max(most, made.size());
      before = after;
    }
    return most;
  }

  testing::TempDir temp_;
  SearchIndexes indexes_{dir()};
};

// Notes of `words` words each from a vocabulary of 6,000 beginning at
// `first_word`, the same on every run.
std::vector<SearchDocument> notes(int count, int words, int first_word) {
  std::uint32_t state = 12345;
  std::vector<SearchDocument> out;
  for (int i = 0; i < count; ++i) {
    std::string body;
    for (int w = 0; w < words; ++w) {
      state = state * 1103515245u + 12345u;
      body += "w" + std::to_string(first_word + (state >> 8) % 6000) + " ";
    }
    out.push_back(note("n" + std::to_string(i), "Note " + std::to_string(i), body, i));
  }
  return out;
}

TEST_F(SearchMerges, EachWriteAfterARebuildMergesABoundedStep) {
  ASSERT_TRUE(indexes_.rebuild(vault, notes(4000, 250, 0)));
  ASSERT_EQ(fts_segments(file()), 1);
  const std::set<std::int64_t> rebuilt = pages();
  // More than FTS5 holds in memory before it writes a segment: the rebuild
  // merged several into this one, on a level that the merges of the writes'
  // segments reach only after thousands of writes.
  ASSERT_GT(rebuilt.size(), 1000u);

  // Edits of notes already there: a step merges at most 16 pages, and the
  // write's own segments and the pages the merge trims take a few more. With
  // FTS5's own merges one of these writes made 882 pages.
  EXPECT_LE(most_pages_per_write(notes(250, 80, 6000), "documents"), 24u);
  // The steps merged the writes' own segments among themselves and left the
  // rebuild's segment as it was: every one of its pages is still there. On
  // the level of FTS5's first merges the steps rewrote all of it over the
  // first few hundred writes, with the writes' segments piling up beside it.
  std::vector<std::int64_t> kept;
  const std::set<std::int64_t> now = pages();
  std::set_intersection(rebuilt.begin(), rebuilt.end(), now.begin(), now.end(),
                        std::back_inserter(kept));
  EXPECT_EQ(kept.size(), rebuilt.size());
  EXPECT_LT(fts_segments(file()), 20);
  EXPECT_EQ(sqlite_cli(file(), "SELECT count(*) FROM documents WHERE documents MATCH 'w6000';"),
            sqlite_cli(file(), "SELECT count(*) FROM documents WHERE body LIKE '%w6000 %';"));
  EXPECT_EQ(sqlite_cli(file(), "INSERT INTO documents(documents) VALUES('integrity-check');"), "");
}

// The trigram table's build writes a megabyte of notes a step with FTS5's
// own merges; the writes after it take the bounded steps.
TEST_F(SearchMerges, TheTrigramTableMergesABoundedStepAtEachWriteAfterItsBuild) {
  ASSERT_TRUE(indexes_.rebuild(vault, notes(4000, 250, 0)));
  const std::string built =
      "SELECT covered = (SELECT max(rowid) FROM documents) FROM document_trigram_progress;";
  for (int step = 0; step < 20; ++step) {
    ASSERT_TRUE(indexes_.query(vault, {.literal = "w12"}, {}));
    if (sqlite_cli(file(), built) == "1\n")
      break;
  }
  ASSERT_EQ(sqlite_cli(file(), built), "1\n");
  EXPECT_EQ(merge_settings("document_trigrams"), "automerge|0\ncrisismerge|1000\n");

  // A note's pieces and those of its edit take a few pages more than its
  // words; with FTS5's own merges one of these writes made 194.
  EXPECT_LE(most_pages_per_write(notes(150, 80, 6000), "document_trigrams"), 40u);
  EXPECT_EQ(
      sqlite_cli(file(),
                 "INSERT INTO document_trigrams(document_trigrams) VALUES('integrity-check');"),
      "");
}

TEST_F(SearchMerges, TablesWithFts5sOwnMergesTakeTheBoundedStepsOnOpen) {
  ASSERT_TRUE(indexes_.upsert(vault, note("n1", "One", "first words", 1)));
  ASSERT_TRUE(indexes_.query(vault, {.literal = "first"}, {}));
  for (const char* table : {"documents", "document_trigrams"}) {
    EXPECT_EQ(merge_settings(table), "automerge|0\ncrisismerge|1000\n") << table;
    const std::string name = table;
    sqlite_cli(file(), "INSERT INTO " + name + "(" + name + ", rank) VALUES('automerge', 4);" +
                           "INSERT INTO " + name + "(" + name +
                           ", rank) VALUES('crisismerge', 16);");
  }
  {
    SearchIndexes reopened(dir());
    ASSERT_TRUE(reopened.upsert(vault, note("n2", "Two", "second words", 2)));
  }
  for (const char* table : {"documents", "document_trigrams"})
    EXPECT_EQ(merge_settings(table), "automerge|0\ncrisismerge|1000\n") << table;
}

}  // namespace
}  // namespace tarnwick::search
