// Orders and narrowed scans against the sqlite3 tool running the plain
// statements on our database file: the ranked statement with its ORDER BY and
// LIMIT where scores and keys tie, and the scan as one statement that tests
// every note with instr() (the fixture's texts fold to themselves, so a
// substring of the stored text is a substring of the folded one). Short texts
// of the scripts written without spaces, which the index finds through padded
// pieces, must find exactly the notes the plain scan finds.
#include <gtest/gtest.h>

#include "fixture.h"
#include "tarnwick/search/indexes.h"
#include "tarnwick/search/query.h"

namespace tarnwick::search {
namespace {

using testing::flagged;
using testing::ids_of;
using testing::note;
using testing::sqlite_cli;

constexpr const char* vault = "plain-vault";

class PlainStatements : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return temp_.path() / "search" / "plain-vault.sqlite"; }

  std::string ours(const ParsedQuery& query, std::uint64_t limit) {
    auto hits = indexes_.query(vault, query, limit);
    EXPECT_TRUE(hits) << hits.error().detail();
    return ids_of(hits.value_or(std::vector<SearchHit>{}));
  }

  testing::TempDir temp_;
  SearchIndexes indexes_{temp_.path() / "search"};
};

// Notes of one text score alike; notes of one time and flags tie on every
// key. Written in an order unlike their ids, so that the order of the rows is
// what breaks the last ties.
TEST_F(PlainStatements, RankedTiesAndLimitsOrderAsTheStatementDoes) {
  std::vector<SearchDocument> notes;
  const char* ids[] = {"m", "c", "x", "a", "q", "f", "z", "b"};
  for (int i = 0; i < 8; ++i) {
    auto document = note(ids[i], "Tie", i < 6 ? "same words here" : "same words here and more", 7);
    notes.push_back(flagged(document, i == 4, i == 2 || i == 5));
  }
  notes.push_back(note("later", "Tie", "same words here", 9));
  notes.push_back(note("title", "Same", "other text", 7));
  ASSERT_TRUE(indexes_.rebuild(vault, notes));
  // The upserted note takes a new row after the others.
  ASSERT_TRUE(indexes_.upsert(vault, note("m", "Tie", "same words here", 7)));

  for (const char* word : {"same", "words", "here", "sa"}) {
    for (const std::uint64_t limit : {1, 2, 3, 4, 6, 9, 100}) {
      const ParsedQuery query{{Term{std::nullopt, word, false, false, Connector::and_}}, {}, {}};
      const std::string plain = sqlite_cli(
          file(), "SELECT document_id FROM documents WHERE documents MATCH '\"" +
                      std::string(word) +
                      "\"*' ORDER BY bm25(documents, 0.0, 3.0, 8.0, 6.0, 5.0, 1.0, 0.0, 0.0, 0.0, "
                      "0.0), is_pinned DESC, is_favorite DESC, updated_at DESC LIMIT " +
                      std::to_string(limit) + ";");
      EXPECT_EQ(ours(query, limit), plain) << word << ", limit " << limit;
    }
  }
}

TEST_F(PlainStatements, ShortUnspacedTextsFindWhatTheFullScanFinds) {
  auto end = note("end", "end", "the body ends with 桜", 5);
  auto start = note("start", "桜の木", "a title that starts with it", 5);
  auto path = note("path", "path", "only the path", 4);
  path.path = "旅行/notes.md";
  auto tags = note("tags", "tags", "only the tags", 4);
  tags.tags = {"中", "other"};
  auto links = note("links", "links", "only the links", 3);
  links.wiki_links = {"東京"};
  auto voiced = note("voiced", "kana", "ですが、がっこう", 3);
  auto mixed = note("mixed", "mixed", "桜a and a東 and 東a", 2);
  auto apart = note("apart", "apart", "東 and 京 apart", 2);
  auto none = note("none", "none", "no such characters", 1);
  ASSERT_TRUE(indexes_.rebuild(
      vault, {end, start, flagged(path, true, false), tags, links, voiced, mixed, apart, none}));
  // One more note written while the pieces are already built.
  ASSERT_TRUE(indexes_.query(vault, {.literal = "旅行"}, {}));
  ASSERT_TRUE(indexes_.upsert(vault, note("upserted", "up", "京東 reversed", 1)));

  struct Case {
    const char* text;
    std::optional<Field> field;
  };
  const Case cases[] = {
      {"桜", {}},           {"東京", {}}, {"東", {}},          {"京", {}},
      {"旅行", {}},         {"旅", {}},   {"中", Field::tags}, {"中", Field::body},
      {"が", {}},           {"です", {}}, {"すが", {}},        {"桜a", {}},
      {"a東", {}},          {"東a", {}},  {"京東", {}},        {"東京", Field::links},
      {"の", Field::title}, {"a", {}},    {"桜の", {}},        {"ab", {}},
  };
  const char* columns[] = {"title", "relative_path", "tags", "wiki_links", "body"};
  for (const Case& c : cases) {
    for (const bool literal : {false, true}) {
      // Terms without those scripts go to the word index, not the scan.
      if ((literal && c.field) || (!literal && !query::has_unsegmented_script(c.text)))
        continue;
      std::string condition;
      if (c.field) {
        condition =
            "instr(" + std::string(columns[static_cast<int>(*c.field)]) + ", '" + c.text + "') > 0";
      } else {
        for (const char* column : columns)
          condition += std::string(condition.empty() ? "" : " OR ") + "instr(" + column + ", '" +
                       c.text + "') > 0";
      }
      const std::string plain =
          sqlite_cli(file(), "SELECT document_id FROM documents WHERE " + condition +
                                 " ORDER BY is_pinned DESC, is_favorite DESC, updated_at DESC;");
      ParsedQuery query;
      if (literal)
        query.literal = c.text;
      else
        query.terms = {Term{c.field, c.text, false, false, Connector::and_}};
      EXPECT_EQ(ours(query, 100), plain) << c.text << (literal ? " as a literal" : "");
    }
  }
}

// The trigram table lets through notes that hold every trigram of a text but
// not the text: the scan reads the notes that may match a batch at a time,
// as many as hits are still wanted, and those that fail make it read more.
// Whatever the limit and the filters, the hits are the first ones of the
// full scan in its order (folded: upper case matches too).
TEST_F(PlainStatements, NarrowedScansReadInBatchesFindWhatTheFullScanFinds) {
  std::vector<SearchDocument> notes;
  for (int i = 0; i < 40; ++i) {
    const std::string id = "n" + std::to_string(i);
    SearchDocument document = note(id, "plain " + id, "nothing here", 100 + i);
    if (i % 4 == 0)
      document.body = "before abcdef after";
    else if (i % 4 == 1)
      document.body = "abcd and cdef, every trigram apart";
    else if (i % 4 == 2)
      document.title = "ABCDEF " + id;
    notes.push_back(flagged(document, i % 10 == 7, i % 6 == 1));
  }
  ASSERT_TRUE(indexes_.rebuild(vault, notes));
  // Builds the trigram table; a note written after it joins the table.
  ASSERT_TRUE(indexes_.query(vault, {.literal = "plain"}, {}));
  ASSERT_TRUE(indexes_.upsert(vault, note("late", "late", "abcd cdef abcdef", 200)));

  std::string matches;
  for (const char* column : {"title", "relative_path", "tags", "wiki_links", "body"})
    matches += std::string(matches.empty() ? "" : " OR ") + "instr(lower(" + column + "), '" +
               "abcdef') > 0";
  struct Case {
    std::vector<Filter> filters;
    const char* condition;
  };
  const Case cases[] = {
      {{}, ""},
      {{Filter{Filter::Flag{Flag::favorite, false}}}, " AND is_favorite = 0"},
      {{Filter{Filter::Flag{Flag::pinned, true}}}, " AND is_pinned = 1"},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t limit : {1, 2, 3, 5, 8, 13, 100}) {
      const std::string plain = sqlite_cli(
          file(), "SELECT document_id FROM documents WHERE (" + matches + ")" + c.condition +
                      " ORDER BY is_pinned DESC, is_favorite DESC, updated_at DESC LIMIT " +
                      std::to_string(limit) + ";");
      ParsedQuery query;
      query.literal = "abcdef";
      query.filters = c.filters;
      EXPECT_EQ(ours(query, limit), plain) << c.condition << ", limit " << limit;
    }
  }
}

}  // namespace
}  // namespace tarnwick::search
