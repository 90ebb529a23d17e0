// The word store across its merges: notes upserted one at a time, edited and
// removed, go through the recent notes, the merges onto the term tails (a
// step per write), the closing of chunks and the sweeps of dead postings; at
// every stage, also between the steps of a merge, the ranked
// answers equal those of an index rebuilt in one go from the same notes, the
// rows each query finds are those FTS5's own vocabulary counts in the same
// database (read with the sqlite3 tool), and the stored chunks keep their
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fixture.h"
#include "generated_corpus.h"
#include "tarnwick/search/indexes.h"

namespace tarnwick::search {
namespace {

using testing::sqlite_cli;

constexpr const char* upserted = "upserted";
constexpr const char* rebuilt = "rebuilt";

// A word, which matches the terms it begins.
Term word(std::string text, Connector connector = Connector::and_, bool negated = false,
          std::optional<Field> field = std::nullopt) {
  return Term{field, std::move(text), false, negated, connector};
}
// A word in quotes, which matches that term alone.
Term exact(std::string text) {
  return Term{std::nullopt, std::move(text), true, false, Connector::and_};
}

// What a hit says, but for the row it came from.
using Answer = std::tuple<std::string, std::string, std::string, std::string, double>;

class SearchWordStore : public ::testing::Test {
 protected:
  std::filesystem::path file(const char* vault) const {
    return dir() / (std::string(vault) + ".sqlite");
  }
  std::filesystem::path dir() const { return temp_.path() / "search"; }

  // Every hit of the query (well over the notes there are), in id order: the
  // two indexes give their rows other ids, which only orders equal scores.
  std::vector<Answer> answers(SearchIndexes& indexes, const char* vault, const ParsedQuery& query) {
    auto hits = indexes.query(vault, query, 100000);
    EXPECT_TRUE(hits) << hits.error().detail();
    std::vector<Answer> out;
    if (!hits)
      return out;
    for (const auto& hit : *hits)
      out.emplace_back(hit.id, hit.path, hit.title, hit.snippet, hit.score);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The notes FTS5's vocabulary says hold `term`.
  std::string fts5_rows(const char* vault, const std::string& term) {
    return sqlite_cli(file(vault),
                      "CREATE VIRTUAL TABLE temp.words USING fts5vocab(main, documents, 'row');"
                      "SELECT doc FROM temp.words WHERE term = '" +
                          term + "';");
  }

  // The notes of `live` in id order.
  static std::vector<SearchDocument> current(const std::map<std::string, SearchDocument>& live) {
    std::vector<SearchDocument> notes;
    for (const auto& [id, note] : live)
      notes.push_back(note);
    return notes;
  }

  // `reader` answers for the upserted index: this test's connection, or
  // another one on the same file.
  void expect_same_answers(const std::vector<SearchDocument>& notes, const std::string& stage,
                           SearchIndexes* reader = nullptr) {
    SCOPED_TRACE(stage);
    SearchIndexes& upserted_reader = reader ? *reader : indexes_;
    ASSERT_TRUE(indexes_.rebuild(rebuilt, notes));
    const auto& words = corpus_.vocabulary;
    const std::vector<ParsedQuery> queries = {
        {.terms = {exact(words[0])}},     // in nearly every note
        {.terms = {exact(words[3])}},     // common
        {.terms = {exact(words[150])}},   // middling
        {.terms = {exact(words[2500])}},  // rare
        {.terms = {word(words[3])}},
        {.terms = {word(words[40].substr(0, 2))}},
        {.terms = {word(words[7]), word(words[60])}},
        {.terms = {word(words[90]), word(words[700], Connector::or_)}},
        {.terms = {word(words[5]), word(words[1], Connector::and_, true)}},
        {.terms = {word(words[2], Connector::and_, false, Field::title)}},
        {.terms = {word("md", Connector::and_, false, Field::path)}},
    };
    for (std::size_t i = 0; i < queries.size(); ++i) {
      SCOPED_TRACE("query " + std::to_string(i));
      const auto ours = answers(upserted_reader, upserted, queries[i]);
      EXPECT_EQ(ours, answers(indexes_, rebuilt, queries[i]));
      if (i < 4) {
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(std::to_string(ours.size()) + "\n",
                  fts5_rows(upserted, queries[i].terms[0].text));
      }
    }
    // A term's tail holds rows after every one of its closed chunks.
    EXPECT_EQ(sqlite_cli(file(upserted),
                         "SELECT count(*) FROM document_term_tails t JOIN document_terms c"
                         " ON c.term = t.term WHERE c.last_row >= t.first_row;"),
              "0\n");
  }

  testing::TempDir temp_;
  SearchIndexes indexes_{dir()};
  corpus::Corpus corpus_ = corpus::generate(900);
};

TEST_F(SearchWordStore, AnswersStayTheSameAcrossMergesAndSweeps) {
  std::map<std::string, SearchDocument> live;
  // Upserted one at a time: several merges, each closing chunks of the
  // common words.
  for (std::size_t i = 0; i < corpus_.notes.size(); ++i) {
    ASSERT_TRUE(indexes_.upsert(upserted, corpus_.notes[i]));
    live[corpus_.notes[i].id] = corpus_.notes[i];
    if (i == 100 || i == 400 || i + 1 == corpus_.notes.size())
      expect_same_answers(current(live), "after " + std::to_string(i + 1) + " upserts");
  }
  EXPECT_NE(sqlite_cli(file(upserted), "SELECT count(*) FROM document_terms;"), "0\n");

  // Edited and removed: rows die in the chunks, in the tails and among the
  // recent notes, until the sweeps run through both tables.
  for (std::size_t i = 0; i < corpus_.notes.size(); i += 2) {
    SearchDocument edited = corpus_.notes[i];
    edited.body += " " + corpus_.vocabulary[2500] + " " + corpus_.vocabulary[3];
    ASSERT_TRUE(indexes_.upsert(upserted, edited));
    live[edited.id] = edited;
  }
  expect_same_answers(current(live), "after the edits");
  for (std::size_t i = 1; i < corpus_.notes.size(); i += 3) {
    ASSERT_TRUE(indexes_.remove(upserted, corpus_.notes[i].id));
    live.erase(corpus_.notes[i].id);
  }
  expect_same_answers(current(live), "after the removals");
  for (std::size_t i = 0; i < 300; ++i)
    ASSERT_TRUE(indexes_.upsert(upserted, live.begin()->second));
  expect_same_answers(current(live), "after the sweeps");
}

// Between the steps of a merge some terms of the notes being merged are in
// the tails and the others still recent; a note of the merge removed or
// edited then, and a connection that reads the store's state from the file,
// answer as the index rebuilt in one go, and so does the store once the merge
// has ended.
TEST_F(SearchWordStore, AnswersStayTheSameBetweenTheStepsOfAMerge) {
  std::map<std::string, SearchDocument> live;
  const auto merge_state = [&] {
    return sqlite_cli(file(upserted),
                      "SELECT merging_rows > merged_rows, length(merge_term) > 0"
                      " FROM document_term_state;");
  };
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_TRUE(indexes_.upsert(upserted, corpus_.notes[i]));
    live[corpus_.notes[i].id] = corpus_.notes[i];
  }
  ASSERT_EQ(merge_state(), "1|1\n");
  expect_same_answers(current(live), "in the middle of a merge");

  ASSERT_TRUE(indexes_.remove(upserted, corpus_.notes[10].id));
  live.erase(corpus_.notes[10].id);
  SearchDocument edited = corpus_.notes[20];
  edited.body += " " + corpus_.vocabulary[2500] + " " + corpus_.vocabulary[3];
  ASSERT_TRUE(indexes_.upsert(upserted, edited));
  live[edited.id] = edited;
  ASSERT_EQ(merge_state(), "1|1\n");
  expect_same_answers(current(live), "after a removal and an edit during the merge");
  {
    SearchIndexes reader(dir());
    expect_same_answers(current(live), "read by another connection", &reader);
  }

  std::size_t next = 300;
  while (merge_state() != "0|0\n" && next < corpus_.notes.size()) {
    ASSERT_TRUE(indexes_.upsert(upserted, corpus_.notes[next]));
    live[corpus_.notes[next].id] = corpus_.notes[next];
    ++next;
  }
  ASSERT_EQ(merge_state(), "0|0\n");
  expect_same_answers(current(live), "once the merge has ended");
  EXPECT_EQ(sqlite_cli(file(upserted),
                       "PRAGMA integrity_check;"
                       " INSERT INTO documents(documents) VALUES('integrity-check');"),
            "ok\n");
}

}  // namespace
}  // namespace tarnwick::search
