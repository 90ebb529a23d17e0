// Search answers on a generated corpus for a table of queries (rare and
// common words, phrases, prefixes, operators, fields, filters, literals and
// Japanese or Chinese text), after a rebuild and again after upserts and
// removals. Two oracles: the answers recorded in answers.json, so a change
// that makes the index faster changes nothing else; and the sqlite3 tool
// running the ranked statement in its plain form (snippets computed for every
// match) on our database file.
//
// TARNWICK_RECORD_SEARCH_ANSWERS=1 writes answers.json instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "generated_corpus.h"
#include "tarnwick/search/indexes.h"
#include "tarnwick/search/query.h"

namespace tarnwick::search {
namespace {

using json::Json;
using testing::sqlite_cli;

constexpr const char* vault = "answers-vault";

Term term(std::string text, Connector connector = Connector::and_, bool negated = false,
          std::optional<Field> field = std::nullopt, bool phrase = false) {
  return Term{field, std::move(text), phrase, negated, connector};
}

struct Case {
  std::string name;
  ParsedQuery query;
  std::optional<std::uint64_t> limit;
};

std::vector<Case> cases(const corpus::Corpus& corpus) {
  const auto& words = corpus.vocabulary;
  const std::string common = words[0], common2 = words[2], middling = words[60];
  const std::string rare = words[2500], rarer = words[5400];
  const std::string prefix = words[40].substr(0, 2);
  // An accented word as typed without its accent and in capitals.
  std::string unaccented;
  for (const auto& word : words) {
    if (const auto at = word.find("caf\u00e9"); at != std::string::npos) {
      unaccented = word.substr(0, at) + "CAFE";
      break;
    }
  }
  auto literal = [](std::string text) {
    ParsedQuery query;
    query.literal = std::move(text);
    return query;
  };
  auto terms = [](std::vector<Term> list, std::vector<Filter> filters = {}) {
    ParsedQuery query;
    query.terms = std::move(list);
    query.filters = std::move(filters);
    return query;
  };
  const Filter pinned{Filter::Flag{Flag::pinned, true}};
  const Filter unpinned{Filter::Flag{Flag::pinned, false}};
  const Filter tagged{Filter::Has{HasField::tags, true}};
  const Filter older{Filter::Updated{Comparison::before, 1'700'001'000'000}};
  const Filter newer{Filter::Updated{Comparison::after, 1'700'001'000'000}};
  return {
      {"rare word", terms({term(rare)}), {}},
      {"rarer word", terms({term(rarer)}), {}},
      {"common word", terms({term(common)}), {}},
      {"common word, limit 5", terms({term(common)}), 5},
      {"two common words", terms({term(common), term(common2)}), {}},
      {"middling OR rare", terms({term(middling), term(rare, Connector::or_)}), {}},
      {"phrase", terms({term(common + " " + common2, Connector::and_, false, {}, true)}), {}},
      {"unmarked two-word phrase", terms({term(middling + " " + common)}), {}},
      {"prefix", terms({term(prefix)}), {}},
      {"negation", terms({term(middling), term(common2, Connector::and_, true)}), {}},
      {"only negated", terms({term(common, Connector::and_, true)}), 20},
      {"title field", terms({term(middling, Connector::and_, false, Field::title)}), {}},
      {"tags field and filter",
       terms({term(common, Connector::and_, false, Field::tags)}, {tagged}),
       {}},
      {"pinned filter only", terms({}, {pinned}), {}},
      {"updated before and after", terms({term(common)}, {older}), 30},
      {"updated after, unpinned", terms({term(middling)}, {newer, unpinned}), {}},
      {"quote in a term", terms({term("\"" + common)}), 3},
      {"accented", terms({term(unaccented)}), {}},
      {"literal common", literal(common), {}},
      {"literal inside words", literal(words[300].substr(1, 3)), {}},
      {"literal rare", literal(rare), {}},
      {"literal two characters", literal(common.substr(0, 2)), 10},
      {"literal with spaces", literal(common + " " + common2), {}},
      {"literal accented", literal("CAFE"), {}},
      {"literal with filter", {.terms = {}, .filters = {pinned}, .literal = common}, {}},
      {"literal white space", literal("  \t "), {}},
      {"cjk word", terms({term("日本語")}), {}},
      {"cjk single character", terms({term("桜")}), 15},
      {"cjk and latin", terms({term("東京"), term(common)}), {}},
      {"cjk or rare", terms({term("北京"), term(rare, Connector::or_)}), {}},
      {"cjk negated", terms({term(middling), term("会議", Connector::and_, true)}), {}},
      {"cjk in the title", terms({term("メモ", Connector::and_, false, Field::title)}), {}},
      {"cjk limit 1", terms({term("旅行")}), 1},
  };
}

// The notes changed between the two rounds of queries.
void change(SearchIndexes& indexes, const corpus::Corpus& corpus) {
  for (std::size_t i = 0; i < 40; i += 2) {
    SearchDocument note = corpus.notes[i];
    note.body += "\nAmended with " + corpus.vocabulary[2500] + " and 日本語 later.";
    note.updated_at += 1;
    ASSERT_TRUE(indexes.upsert(vault, note));
  }
  for (std::size_t i = 1; i < 30; i += 3)
    ASSERT_TRUE(indexes.remove(vault, corpus.notes[i].id));
  ASSERT_TRUE(indexes.remove(vault, "never-indexed"));
  SearchDocument fresh = corpus.notes[5];
  fresh.id = "fresh";
  fresh.title = "Fresh " + corpus.vocabulary[0];
  ASSERT_TRUE(indexes.upsert(vault, fresh));
}

Json answers_of(SearchIndexes& indexes, const std::vector<Case>& table) {
  Json out = Json::object();
  for (const auto& c : table) {
    auto hits = indexes.query(vault, c.query, c.limit);
    EXPECT_TRUE(hits) << c.name << ": " << hits.error().detail();
    Json list = Json::array();
    for (const auto& hit : hits.value_or(std::vector<SearchHit>{}))
      list.push_back(hit.to_json());
    out[c.name] = std::move(list);
  }
  return out;
}

std::string sql_text(std::string_view text) {
  std::string out = "'";
  for (const char c : text)
    out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The ranked statement with its parameters written in, as the sqlite3 tool
// runs it; nullopt for a query that the ranked statement does not answer.
std::optional<std::string> plain_ranked_sql(const Case& c) {
  if (c.query.literal)
    return std::nullopt;
  for (const auto& t : c.query.terms)
    if (query::has_unsegmented_script(t.text))
      return std::nullopt;
  const auto [positive, negative] = query::match_expression(c.query.terms);
  if (!positive)
    return std::nullopt;
  const std::string match = negative ? "(" + *positive + ") NOT (" + *negative + ")" : *positive;
  auto [clauses, parameters] = query::predicates(c.query.filters);
  std::string filters = query::filtering(clauses);
  for (const double parameter : parameters) {
    std::ostringstream value;
    value.precision(17);
    value << parameter;
    filters.replace(filters.find('?'), 1, value.str());
  }
  const std::uint64_t limit = !c.limit ? 100 : *c.limit == 0 ? 1 : *c.limit;
  return ".mode json\nSELECT document_id, snippet(documents, 5, '<mark>', '</mark>', '\u2026', 24) "
         "AS snippet, bm25(documents, 0.0, 3.0, 8.0, 6.0, 5.0, 1.0, 0.0, 0.0, 0.0, 0.0) AS score "
         "FROM documents WHERE documents MATCH " +
         sql_text(match) + filters +
         " ORDER BY score, is_pinned DESC, is_favorite DESC, updated_at DESC LIMIT " +
         std::to_string(limit) + ";\n";
}

// What answers.json keeps of each answer: the number of hits, a digest of
// all of them (FNV-1a of their JSON text) and the first two in full.
Json summarised(const Json& recorded) {
  Json out = Json::object();
  for (const auto& [round, answers] : recorded.items()) {
    for (const auto& [name, hits] : answers.items()) {
      std::uint64_t digest = 0xcbf29ce484222325ull;
      for (const char c : hits.dump()) {
        digest ^= static_cast<unsigned char>(c);
        digest *= 0x100000001b3ull;
      }
      Json first = Json::array();
      for (std::size_t i = 0; i < hits.size() && i < 2; ++i)
        first.push_back(hits[i]);
      out[round][name] =
          Json{{"hits", hits.size()}, {"digest", std::to_string(digest)}, {"first", first}};
    }
  }
  return out;
}

class SearchAnswers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(indexes_.rebuild(vault, corpus_.notes)); }

  // Our ranked answers against the sqlite3 tool's, hit for hit.
  void expect_plain_statement_agrees(const Json& answers) {
    for (const auto& c : table_) {
      const auto sql = plain_ranked_sql(c);
      if (!sql)
        continue;
      const std::string output = sqlite_cli(temp_.path() / "search" / "answers-vault.sqlite", *sql);
      const Json rows = output.empty() ? Json::array() : Json::parse(output);
      const Json& ours = answers[c.name];
      ASSERT_EQ(rows.size(), ours.size()) << c.name;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["document_id"], ours[i]["id"]) << c.name << " #" << i;
        EXPECT_EQ(rows[i]["snippet"], ours[i]["snippet"]) << c.name << " #" << i;
        EXPECT_NEAR(rows[i]["score"].get<double>(), ours[i]["score"].get<double>(), 1e-9)
            << c.name << " #" << i;
      }
    }
  }

  const corpus::Corpus corpus_ = corpus::generate(1500);
  const std::vector<Case> table_ = cases(corpus_);
  testing::TempDir temp_;
  SearchIndexes indexes_{temp_.path() / "search"};
};

TEST_F(SearchAnswers, AreTheRecordedOnesAndThoseOfThePlainStatement) {
  Json recorded = Json::object();
  recorded["after rebuild"] = answers_of(indexes_, table_);
  expect_plain_statement_agrees(recorded["after rebuild"]);
  change(indexes_, corpus_);
  recorded["after changes"] = answers_of(indexes_, table_);
  expect_plain_statement_agrees(recorded["after changes"]);

  // Every query of the table finds something, so the comparison is not
  // between empty answers (the white-space literal aside).
  for (const auto& [name, hits] : recorded["after rebuild"].items())
    EXPECT_TRUE(!hits.empty() || name == "literal white space") << name;

  const Json summary = summarised(recorded);
  if (std::getenv("TARNWICK_RECORD_SEARCH_ANSWERS")) {
    std::ofstream(SEARCH_ANSWERS_FILE) << summary.dump(1) << "\n";
    GTEST_SKIP() << "recorded " << SEARCH_ANSWERS_FILE;
  }
  std::ifstream file(SEARCH_ANSWERS_FILE);
  ASSERT_TRUE(file) << SEARCH_ANSWERS_FILE;
  const Json expected = Json::parse(file);
  for (const auto& round : {"after rebuild", "after changes"}) {
    for (const auto& c : table_)
      EXPECT_EQ(summary[round][c.name], expected[round][c.name]) << round << ": " << c.name;
  }
}

// The same answers when the notes change before any query: the trigrams a
// rebuild leaves to the first scan are then built from the changed notes.
TEST_F(SearchAnswers, AfterChangesBeforeAnyQueryAreTheRecordedOnes) {
  change(indexes_, corpus_);
  const Json summary = summarised(Json{{"after changes", answers_of(indexes_, table_)}});
  std::ifstream file(SEARCH_ANSWERS_FILE);
  ASSERT_TRUE(file) << SEARCH_ANSWERS_FILE;
  const Json expected = Json::parse(file);
  for (const auto& c : table_)
    EXPECT_EQ(summary["after changes"][c.name], expected["after changes"][c.name]) << c.name;
}

}  // namespace
}  // namespace tarnwick::search
