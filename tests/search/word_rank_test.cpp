// Ranked answers against SQLite's own: random notes and random queries, with
// upserts, removals, rebuilds and a second connection's writes in between.
// Every answer must be the one the plain ranked statement gives when a
// separate SQLite connection runs it on the same file: the same hits in the
// same order under the same limit, FTS5's snippet() text, and bm25() to the
// last bit. Queries the word store declines (phrases of several words, texts
// of no word) are in the mix too, answered by the statement itself.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

#include "fixture.h"
#include "tarnwick/search/indexes.h"
#include "tarnwick/search/query.h"

namespace tarnwick::search {
namespace {

constexpr const char* vault = "rank-vault";

class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t below(std::uint32_t bound) { return engine_() % bound; }
  bool one_in(std::uint32_t n) { return below(n) == 0; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(static_cast<std::uint32_t>(items.size()))];
  }

 private:
  std::mt19937 engine_;
};

// Few words, so that notes share them and prefixes reach several; some with
// accents or capitals, which the tokenizer folds, and some that the
// tokenizer splits or joins in its own way (punctuation, ideographs, marks,
// bytes that are no UTF-8).
const std::vector<std::string> words = {"plan",
                                        "plans",
                                        "planet",
                                        "plain",
                                        "note",
                                        "noted",
                                        "notebook",
                                        "lake",
                                        "lakes",
                                        "visit",
                                        "café",
                                        "Cafe",
                                        "CAFÉS",
                                        "naïve",
                                        "Naive",
                                        "the",
                                        "and",
                                        "tea",
                                        "team",
                                        "teams",
                                        "x",
                                        "x1",
                                        "2024",
                                        "a",
                                        "ab",
                                        "abc",
                                        "über",
                                        "Ärger",
                                        "straße",
                                        "mind",
                                        "map",
                                        "maple",
                                        "river",
                                        "rivers",
                                        "stone",
                                        "x-y",
                                        "a_b",
                                        "o'clock",
                                        "3.14",
                                        "café's",
                                        "naïve-ly",
                                        "東京タワー",
                                        "😀ok",
                                        "e\u0301te",
                                        "\xFF\xFE"
                                        "bad",
                                        "\u01C5emal",
                                        "\uFB01ne",
                                        "\u216B",
                                        "\u00BD",
                                        "$5",
                                        "\u20ACuro",
                                        "İstanbul",
                                        "ΣΟΦΙΑ"};
const std::vector<std::string> marks = {" ", " ", " ", " ", ", ", ". ", ": ", ".\n\n", " - ", "\t"};

std::string sentence(Random& random, std::uint32_t most) {
  std::string out;
  const std::uint32_t count = random.below(most + 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i)
      out += random.pick(marks);
    out += random.pick(words);
  }
  return out;
}

SearchDocument random_note(Random& random, const std::string& id, double updated_at) {
  SearchDocument note;
  note.id = id;
  note.path = "folder/" + random.pick(words) + "-" + id + ".md";
  note.title = sentence(random, 3);
  for (std::uint32_t t = random.below(3); t > 0; --t)
    note.tags.push_back(random.pick(words));
  for (std::uint32_t l = random.below(3); l > 0; --l)
    note.wiki_links.push_back(sentence(random, 2));
  note.body = random.one_in(12) ? "" : sentence(random, random.one_in(4) ? 120 : 30);
  if (random.one_in(25))
    note.body += std::string("\0 after a nul plan", 18);
  note.updated_at = updated_at;
  note.is_pinned = random.one_in(6);
  note.is_favorite = random.one_in(5);
  note.is_locked = random.one_in(7);
  return note;
}

Term random_term(Random& random) {
  Term term;
  const std::string& word = random.pick(words);
  switch (random.below(8)) {
    case 0:
      term.text = word.substr(0, 1 + random.below(3));
      break;
    case 1:
      term.text = word + " " + random.pick(words);
      break;
    case 2:
      term.text = random.one_in(2) ? "-" : "  ";
      break;
    default:
      term.text = word;
  }
  term.phrase = random.one_in(5);
  term.negated = random.one_in(5);
  term.connector = random.one_in(3) ? Connector::or_ : Connector::and_;
  if (random.one_in(5))
    term.field = static_cast<Field>(random.below(5));
  return term;
}

ParsedQuery random_query(Random& random) {
  ParsedQuery query;
  for (std::uint32_t t = 1 + random.below(4); t > 0; --t)
    query.terms.push_back(random_term(random));
  if (random.one_in(4))
    query.filters.push_back(
        Filter{Filter::Flag{static_cast<Flag>(random.below(3)), random.one_in(2)}});
  if (random.one_in(6))
    query.filters.push_back(
        Filter{Filter::Has{random.one_in(2) ? HasField::tags : HasField::links, random.one_in(2)}});
  if (random.one_in(6))
    query.filters.push_back(Filter{Filter::Updated{
        random.one_in(2) ? Comparison::before : Comparison::after, 1000.0 + random.below(400)}});
  return query;
}

// The ranked statement as a plain connection runs it.
class PlainStatement {
 public:
  explicit PlainStatement(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  }
  ~PlainStatement() { sqlite3_close_v2(db_); }

  std::vector<SearchHit> run(const std::string& match, const ParsedQuery& query,
                             std::uint64_t limit) {
    const auto [clauses, parameters] = query::predicates(query.filters);
    const std::string sql =
        "SELECT document_id, relative_path, title, "
        "snippet(documents, 5, '<mark>', '</mark>', '\u2026', 24), "
        "bm25(documents, 0.0, 3.0, 8.0, 6.0, 5.0, 1.0, 0.0, 0.0, 0.0, 0.0) AS score,\n"
        "                updated_at, is_favorite, is_pinned, is_locked\n"
        "         FROM documents\n"
        "         WHERE documents MATCH ?" +
        query::filtering(clauses) +
        "\n         ORDER BY score, is_pinned DESC, is_favorite DESC, updated_at DESC\n"
        "         LIMIT ?";
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db_);
    int index = 1;
    sqlite3_bind_text(statement, index++, match.c_str(), -1, SQLITE_TRANSIENT);
    for (const double parameter : parameters)
      sqlite3_bind_double(statement, index++, parameter);
    sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(limit));
    std::vector<SearchHit> hits;
    const auto text = [&](int column) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                         static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
      SearchHit hit;
      hit.id = text(0);
      hit.path = text(1);
      hit.title = text(2);
      hit.snippet = text(3);
      hit.score = sqlite3_column_double(statement, 4);
      hit.updated_at = sqlite3_column_double(statement, 5);
      hit.is_favorite = sqlite3_column_int64(statement, 6) != 0;
      hit.is_pinned = sqlite3_column_int64(statement, 7) != 0;
      hit.is_locked = sqlite3_column_int64(statement, 8) != 0;
      hits.push_back(std::move(hit));
    }
    sqlite3_finalize(statement);
    return hits;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string described(const ParsedQuery& query) {
  std::string out;
  for (const Term& term : query.terms)
    out += std::string(term.negated ? "-" : "") + (term.connector == Connector::or_ ? "|" : "&") +
           (term.field ? std::string(column_of(*term.field)) + ":" : "") + "[" + term.text + "]" +
           (term.phrase ? "\"" : "") + " ";
  return out + std::to_string(query.filters.size()) + " filters";
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

Term word(std::string text, Connector connector = Connector::and_, bool negated = false,
          std::optional<Field> field = std::nullopt) {
  return Term{field, std::move(text), false, negated, connector};
}
Term phrase(std::string text, Connector connector = Connector::and_, bool negated = false,
            std::optional<Field> field = std::nullopt) {
  return Term{field, std::move(text), true, negated, connector};
}

// A query of a table, with the limit it is asked with.
struct Case {
  std::string name;
  ParsedQuery query;
  std::uint64_t limit = 100;
};

// Runs `query` on the index and as the plain statement and expects the same
// hits, scores to the bit; `some` expects at least one.
void expect_plain_answers(SearchIndexes& indexes, PlainStatement& plain, const ParsedQuery& query,
                          std::uint64_t limit, bool some) {
  const auto [positive, negative] = query::match_expression(query.terms);
  ASSERT_TRUE(positive);
  const std::string match = negative ? "(" + *positive + ") NOT (" + *negative + ")" : *positive;
  auto ours = indexes.query(vault, query, limit);
  ASSERT_TRUE(ours) << ours.error().detail();
  const auto theirs = plain.run(match, query, limit);
  ASSERT_EQ(ours->size(), theirs.size());
  if (some) {
    ASSERT_FALSE(theirs.empty());
  }
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    EXPECT_TRUE(same_bits((*ours)[i].score, theirs[i].score))
        << "#" << i << ": " << (*ours)[i].score << " vs " << theirs[i].score;
    EXPECT_EQ((*ours)[i], theirs[i]) << "#" << i << " " << theirs[i].id;
  }
}

class WordRank : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  std::filesystem::path file() const { return temp_.path() / "search" / "rank-vault.sqlite"; }

  // Random queries, each against the plain statement.
  void compare(Random& random, int queries, const std::string& step) {
    PlainStatement plain(file());
    int ranked = 0;
    for (int q = 0; q < queries; ++q) {
      const ParsedQuery query = random_query(random);
      const std::uint64_t limit = std::vector<std::uint64_t>{1, 3, 10, 100}[random.below(4)];
      const auto [positive, negative] = query::match_expression(query.terms);
      // Queries without a positive term, or with text the tokenizer cannot
      // split, are not the ranked statement's.
      const bool unsegmented =
          std::any_of(query.terms.begin(), query.terms.end(),
                      [](const Term& term) { return query::has_unsegmented_script(term.text); });
      if (!positive || unsegmented)
        continue;
      ++ranked;
      const std::string match =
          negative ? "(" + *positive + ") NOT (" + *negative + ")" : *positive;
      auto ours = indexes_.query(vault, query, limit);
      ASSERT_TRUE(ours) << ours.error().detail();
      const auto theirs = plain.run(match, query, limit);
      SCOPED_TRACE(step + ": " + described(query) + " limit " + std::to_string(limit));
      ASSERT_EQ(ours->size(), theirs.size());
      for (std::size_t i = 0; i < theirs.size(); ++i) {
        EXPECT_EQ((*ours)[i].id, theirs[i].id) << "#" << i;
        EXPECT_EQ((*ours)[i].snippet, theirs[i].snippet) << "#" << i;
        EXPECT_TRUE(same_bits((*ours)[i].score, theirs[i].score))
            << "#" << i << ": " << (*ours)[i].score << " vs " << theirs[i].score;
        EXPECT_EQ((*ours)[i], theirs[i]) << "#" << i;
      }
    }
    EXPECT_GT(ranked, queries / 2) << step;
  }

  testing::TempDir temp_;
  SearchIndexes indexes_{temp_.path() / "search"};
};

TEST_P(WordRank, AnswersAreThoseOfThePlainStatement) {
  Random random(GetParam());
  double time = 1000;
  std::vector<SearchDocument> notes;
  for (int i = 0; i < 160; ++i)
    notes.push_back(random_note(random, "n" + std::to_string(i), time += random.below(3)));
  ASSERT_TRUE(indexes_.rebuild(vault, notes));
  compare(random, 60, "after the rebuild");

  // Edits, new notes and removals: enough to merge the recent notes into the
  // chunks and to sweep the postings of the rows they replace.
  for (int i = 0; i < 420; ++i) {
    const std::string id = "n" + std::to_string(random.below(220));
    if (random.one_in(6)) {
      ASSERT_TRUE(indexes_.remove(vault, id));
    } else {
      ASSERT_TRUE(indexes_.upsert(vault, random_note(random, id, time += random.below(3))));
    }
    if (i % 70 == 69)
      compare(random, 15, "after " + std::to_string(i + 1) + " writes");
  }

  // Another connection writes; this one reads its memory of the companions
  // again.
  {
    SearchIndexes other(temp_.path() / "search");
    for (int i = 0; i < 30; ++i)
      ASSERT_TRUE(other.upsert(vault, random_note(random, "o" + std::to_string(i), time += 1)));
    ASSERT_TRUE(other.remove(vault, "n3"));
  }
  compare(random, 40, "after another connection's writes");

  notes.resize(40);
  ASSERT_TRUE(indexes_.rebuild(vault, notes));
  compare(random, 30, "after a smaller rebuild");
}

INSTANTIATE_TEST_SUITE_P(Seeds, WordRank, ::testing::Values(1u, 2u, 3u, 4u));

// Phrases of several words, which take their rows from FTS5's positions and
// the rest (rank, order, snippet) from the word store's path, against the
// plain statement: repeated words, words that follow each other only across
// columns, field-scoped phrases, a phrase ending in a prefix, phrases with
// words, ORs and negations, under limits and a filter, after a rebuild and
// again once edits have left recent rows.
TEST(SearchPhraseRank, AnswersAreThoseOfThePlainStatement) {
  testing::TempDir temp;
  SearchIndexes indexes(temp.path() / "search");
  const auto note = [](std::string id, std::string title, std::string body,
                       std::vector<std::string> tags = {}, bool pinned = false) {
    SearchDocument out;
    out.path = "folder/" + id + ".md";
    out.id = std::move(id);
    out.title = std::move(title);
    out.body = std::move(body);
    out.tags = std::move(tags);
    out.updated_at = 1000;
    out.is_pinned = pinned;
    return out;
  };
  // Words of Latin-1 letters, which the snippet tells apart from the query's
  // words without unicode61, beside two signs of Latin-1 that separate words.
  const std::string latin =
      "Stra\u00dfe plan \u00c6on na\u00efve plan, \u00d8re lake. \u00ffes a\u00d7b c\u00f7d "
      "\u00deorn caf\u00e9s CAF\u00c9 lake plan na\u00efvet\u00e9 \u00e0 la plan \u00b5m";
  std::vector<SearchDocument> notes = {
      note("a", "Plan the lake", "plan the lake. The the the plan: lake plan the LAKE", {"plan"}),
      note("b", "lake", "the lake plan, and the plan lake", {"plan", "lake"}),
      note("c", "Trip plan", "lake trip and more trips", {}, true),
      note("d", "Notebook", "note-book notebook note books x-y", {"note"}),
      note("e", "Café plan", "café plan. cafe plan! CAFÉ PLAN", {}, true),
      note("f", "Nothing", std::string("plan\0lake the\nlake", 18)),
      note("g", "the the", "the the the the. lake the lake the lake", {}),
      note("h", "Latin", latin + " the trip " + latin + " and " + latin, {}),
  };
  for (int i = 0; i < 12; ++i)
    notes.push_back(note("filler" + std::to_string(i), "Filler " + std::to_string(i),
                         "words about the trip and a lake, plan " + std::to_string(i)));
  ASSERT_TRUE(indexes.rebuild(vault, notes));

  const Filter pinned{Filter::Flag{Flag::pinned, true}};
  const std::vector<Case> cases = {
      {"two words", {.terms = {phrase("the lake")}}},
      {"a repeated word", {.terms = {phrase("the the")}}},
      {"a word three times", {.terms = {phrase("the the the")}}},
      {"across columns only", {.terms = {phrase("plan lake")}}},
      {"in the title", {.terms = {phrase("plan the", Connector::and_, false, Field::title)}}},
      {"in the tags", {.terms = {phrase("plan lake", Connector::and_, false, Field::tags)}}},
      {"in the body, with a word",
       {.terms = {phrase("the lake", Connector::and_, false, Field::body), word("plan")}}},
      {"or another phrase", {.terms = {phrase("lake plan"), phrase("the the", Connector::or_)}}},
      {"or a word", {.terms = {phrase("cafe plan"), word("trip", Connector::or_)}}},
      {"negated", {.terms = {word("plan"), phrase("the lake", Connector::and_, true)}}},
      {"ending in a prefix", {.terms = {word("note-bo")}}},
      {"unmarked words", {.terms = {word("lake plan")}}},
      {"accents and capitals", {.terms = {phrase("CAFE plan")}}},
      {"after a NUL", {.terms = {phrase("lake the")}}},
      {"limit 1", {.terms = {phrase("the lake")}}, 1},
      {"with a filter", {.terms = {phrase("cafe plan")}, .filters = {pinned}}},
      {"no such phrase", {.terms = {phrase("lake lake")}}},
      {"beside Latin-1 letters", {.terms = {phrase("cafe lake")}}},
      {"a word among Latin-1 letters", {.terms = {word("lake")}}},
      {"a Latin-1 word", {.terms = {word("naive")}}},
      {"a Latin-1 word, exactly", {.terms = {phrase("naive plan")}}},
      {"around a sign", {.terms = {phrase("b c")}}},
      {"a sharp s", {.terms = {phrase("stra\u00dfe plan")}}},
      {"a letter of its own", {.terms = {word("\u00f8re"), word("\u00e6on")}}},
  };
  const auto compare = [&](const std::string& step) {
    PlainStatement plain(temp.path() / "search" / (std::string(vault) + ".sqlite"));
    for (const Case& c : cases) {
      SCOPED_TRACE(step + ": " + c.name);
      expect_plain_answers(indexes, plain, c.query, c.limit, false);
    }
  };
  compare("after the rebuild");

  for (int i = 0; i < 6; ++i) {
    SearchDocument edited = notes[static_cast<std::size_t>(i)];
    edited.body += " and the lake plan the the end";
    edited.updated_at += 1;
    ASSERT_TRUE(indexes.upsert(vault, edited));
  }
  ASSERT_TRUE(indexes.remove(vault, "g"));
  compare("after edits");
}

// Long bodies, whose snippet reads the body only as far as a window's words
// past its last match, against the plain statement: a match at the body's
// start, middle and end, one whose window opens a sentence just before it, and a window's width or
// so before the end, matches spread far apart or close together, in pieces longer than those it
// reads at a time (a long word, a long run of accented letters), after a NUL, a prefix that brings
// two words, a word in the title alone, ORs, a negation, a field and limits, after a rebuild and
// again once edits have left recent rows.
TEST(SearchSnippetReach, AnswersAreThoseOfThePlainStatement) {
  testing::TempDir temp;
  SearchIndexes indexes(temp.path() / "search");
  const std::vector<std::string> filler = {"river", "Stone",        "caf\u00e9", "na\u00efve.",
                                           "lamp,", "\u6771\u4eac", "word-with", "x",
                                           "the:",  "\u00c6on"};
  // A body of `size` words, `zephyr` at `at` and `zeppelin` at `also`.
  const auto body = [&](std::size_t size, std::vector<std::size_t> at,
                        std::vector<std::size_t> also = {}) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
      if (!out.empty())
        out += i % 13 == 0 ? "\n" : " ";
      if (std::find(at.begin(), at.end(), i) != at.end())
        out += i % 2 ? "Zephyr" : "zephyr";
      else if (std::find(also.begin(), also.end(), i) != also.end())
        out += "zeppelin";
      else
        out += filler[(i * 7 + size) % filler.size()];
    }
    return out;
  };
  const auto note = [](std::string id, std::string title, std::string text, bool pinned = false) {
    SearchDocument out;
    out.path = "reach/" + id + ".md";
    out.id = std::move(id);
    out.title = std::move(title);
    out.body = std::move(text);
    out.updated_at = 1000;
    out.is_pinned = pinned;
    return out;
  };
  std::vector<SearchDocument> notes = {
      note("start", "Start", body(800, {0})),
      note("middle", "Middle", body(800, {400}), true),
      note("end", "End", body(800, {799})),
      note("before-end-23", "Near", body(800, {776})),
      note("before-end-24", "Near", body(800, {775})),
      note("before-end-25", "Near", body(800, {774})),
      note("spread", "Spread", body(2000, {10, 500, 1500}, {1990})),
      note("dense", "Dense", body(1000, {40, 80, 120, 160, 200, 240, 280, 320}, {300})),
      note("short", "Short", body(30, {5}, {29})),
      note("window", "Window", body(50, {25})),
      note("title", "Zephyr", body(600, {})),
      note("long-word", "Long",
           body(200, {3}) + " " + std::string(900, 'q') + " zephyr " + body(300, {150}, {299})),
      note(
          "accents", "Accents",
          body(100, {}) + " " +
              [] {
                std::string run;
                for (int i = 0; i < 200; ++i)
                  run += "\u00e9";
                return run;
              }() +
              " zephyr " + body(100, {99})),
      // The best window opens a sentence a word before the last match, so
      // it ends 22 words after it.
      note("sentence", "Sentence", body(300, {}) + " end. lead zephyr " + body(300, {})),
      // The same, the first piece read ending with that window's last word.
      note("piece-edge", "Edge",
           [&] {
             std::string run = "end. lead zephyr";
             for (int i = 0; i < 22; ++i)
               run += " b";
             std::string text;
             while (text.size() + run.size() < 256)
               text += "a ";
             return text + run + " " + body(300, {});
           }()),
      note("nul", "Nul", body(120, {60}) + std::string("\0zephyr ", 8) + body(400, {10})),
  };
  ASSERT_TRUE(indexes.rebuild(vault, notes));

  const std::vector<Case> cases = {
      {"a word", {.terms = {word("zephyr")}}},
      {"a prefix of two words", {.terms = {word("zep")}}},
      {"two words", {.terms = {word("zephyr"), word("river")}}},
      {"or another word", {.terms = {word("zephyr"), word("zeppelin", Connector::or_)}}},
      {"negated", {.terms = {word("zephyr"), word("zeppelin", Connector::and_, true)}}},
      {"in the body", {.terms = {word("zephyr", Connector::and_, false, Field::body)}}},
      {"in the title", {.terms = {word("zephyr", Connector::and_, false, Field::title)}}},
      {"the word twice", {.terms = {word("zephyr"), word("zephyr")}}},
      {"limit 3", {.terms = {word("zep")}}, 3},
  };
  const auto compare = [&](const std::string& step) {
    PlainStatement plain(temp.path() / "search" / (std::string(vault) + ".sqlite"));
    for (const Case& c : cases) {
      SCOPED_TRACE(step + ": " + c.name);
      expect_plain_answers(indexes, plain, c.query, c.limit, true);
    }
  };
  compare("after the rebuild");

  for (std::size_t i = 0; i < notes.size(); i += 3) {
    SearchDocument edited = notes[i];
    edited.body += " and a zephyr at the end";
    edited.updated_at += 1;
    ASSERT_TRUE(indexes.upsert(vault, edited));
  }
  compare("after edits");
}

// The words of the body read a run at a time, a run of ASCII alone taken in
// the loop over the runs and the others handed on, against the plain
// statement: the same words shifted byte by byte across the edges of the
// blocks of 64 bytes and of the pieces of 256 that the body is read in, runs
// of ASCII beside accents, combining marks, ideographs and NUL, sentences,
// prefixes, phrases, ORs, negations and fields.
TEST(SearchSnippetRuns, AnswersAreThoseOfThePlainStatement) {
  testing::TempDir temp;
  SearchIndexes indexes(temp.path() / "search");
  const std::string words = std::string("Zephyr zeph\u00e9r ZEPHYR\u0301 \u6771\u4eaczephyr ") +
                            std::string("zephyr\0zephyr", 13) +
                            " Zephyrs. Lead zephyr river caf\u00e9 zephyr-river";
  std::vector<SearchDocument> notes;
  for (const std::size_t shift :
       {0, 1, 2, 30, 57, 58, 62, 63, 64, 65, 66, 127, 128, 200, 250, 254, 255, 256, 257, 300}) {
    std::string body;
    for (std::size_t i = 0; i < shift; ++i)
      body += i % 5 == 4 ? ' ' : "abcd"[i % 5];
    body += words;
    for (std::size_t i = 0; i < 60; ++i)
      body += i % 9 == 0 ? " stone." : " lamp";
    SearchDocument note;
    note.id = "shift" + std::to_string(shift);
    note.path = "runs/" + note.id + ".md";
    note.title = "Runs " + std::to_string(shift);
    note.body = body;
    note.updated_at = 1000;
    notes.push_back(std::move(note));
  }
  ASSERT_TRUE(indexes.rebuild(vault, notes));

  const std::vector<Case> cases = {
      {"a word", {.terms = {word("zephyr")}}},
      {"a word with an accent", {.terms = {word("zepher")}}},
      {"a prefix", {.terms = {word("zeph")}}},
      {"a phrase", {.terms = {phrase("zephyr river")}}},
      {"or another word", {.terms = {word("zephyrs"), word("cafe", Connector::or_)}}},
      {"negated", {.terms = {word("zepher"), word("257", Connector::and_, true)}}},
      {"in the body", {.terms = {word("lead", Connector::and_, false, Field::body)}}},
      {"a common word", {.terms = {word("lamp")}}},
  };
  PlainStatement plain(temp.path() / "search" / (std::string(vault) + ".sqlite"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_plain_answers(indexes, plain, c.query, c.limit, true);
  }
}

}  // namespace
}  // namespace tarnwick::search
