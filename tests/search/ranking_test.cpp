// Queries against a small index: the choice of path (ranked, unranked, scan),
// filters, ordering, limits, snippets and hostile query text.
#include <gtest/gtest.h>

#include "fixture.h"
#include "tarnwick/search/indexes.h"

namespace tarnwick::search {
namespace {

using testing::note;
using testing::sqlite_cli;

// The name is also the stem of the database file: the tests that call sqlite_cli open
// vault-1.sqlite by its full name, so the two have to change together.
constexpr const char* vault = "vault-1";

// Phrase is the last argument but the third member of Term, so the call below reorders them.
Term term(std::string text, Connector connector = Connector::and_, bool negated = false,
          std::optional<Field> field = std::nullopt, bool phrase = false) {
  return Term{field, std::move(text), phrase, negated, connector};
}

// The expected lists depend on these notes in detail. Their times rise from 10 to 70 without a
// tie, so pinned, favourite, newest gives one definite order: cafe (pinned), visit (favourite),
// then korean, beijing, tokyo, cafeteria, plan. Two tests also count on there being exactly seven.
std::vector<SearchDocument> notes() {
  auto plan = note("plan", "Summer plan", "We plan a visit to the lake.", 10);
  plan.tags = {"travel"};
  auto visit = note("visit", "Visit notes", "The visit was long; nothing planned.", 20);
  visit.wiki_links = {"Summer plan"};
  visit.is_favorite = true;
  auto cafe = note("cafe", "Café", "Coffee and CAFÉS everywhere.", 30);
  cafe.is_pinned = true;
  // Neither the title nor the body contains the letters caf, so a literal search for them can
  // reach this note only through its path.
  auto cafeteria = note("cafeteria", "Lunch", "Soup.", 40);
  cafeteria.path = "food/cafeteria.md";
  auto tokyo = note("tokyo", "東京の旅行", "東京タワーに行きました。桜がきれいでした。", 50);
  auto beijing = note("beijing", "北京", "我们在北京吃了烤鸭。", 60);
  beijing.tags = {"中国"};
  auto korean = note("korean", "한국어 메모", "서울 여행 계획", 70);
  korean.is_locked = true;
  return {plan, visit, cafe, cafeteria, tokyo, beijing, korean};
}

class SearchQuery : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test's body, so no test runs against an index
  // that was not built.
  void SetUp() override { ASSERT_TRUE(indexes_.rebuild(vault, notes())); }

  // A failed query marks the test as failed and gives an empty list, so the caller can go on
  // without touching a missing value. Leaving out the limit passes none at all, which is how the
  // default limit gets used.
  std::vector<SearchHit> hits(const ParsedQuery& query, std::optional<std::uint64_t> limit = {}) {
    auto answer = indexes_.query(vault, query, limit);
    EXPECT_TRUE(answer) << answer.error().detail();
    return answer ? *answer : std::vector<SearchHit>{};
  }
  // Keeps the order of the hits, so comparing the result with a list checks the ranking as well as
  // the selection.
  static std::vector<std::string> ids(const std::vector<SearchHit>& found) {
    std::vector<std::string> out;
    for (const auto& hit : found)
      out.push_back(hit.id);
    return out;
  }

  // Has to stay above indexes_: members are built in the order they are declared and destroyed in
  // reverse, so the directory exists before the indexes get its path and outlives them.
  testing::TempDir temp_;
  SearchIndexes indexes_{temp_.path() / "search"};
};

TEST_F(SearchQuery, Language) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* what;
    // The braces fill terms, filters and literal in this order; a case that needs only a later one
    // leaves empty braces before it.
    ParsedQuery query;
    Ids expected;
  };
  const Filter pinned{Filter::Flag{Flag::pinned, true}};
  const Filter has_tags{Filter::Has{HasField::tags, true}};
  const Filter no_tags{Filter::Has{HasField::tags, false}};
  const Filter locked{Filter::Flag{Flag::locked, true}};
  // The order of the hits shows which path answered. For plan alone the ranked path puts the note
  // plan first, for its title; with a negated Han term beside it the scan puts visit first, as a
  // favourite. A literal takes over from terms and filters, so a blank one finds nothing even
  // beside a filter that would match, while blank terms leave the filter to answer alone.
  const Case cases[] = {
      {"nothing asked", {}, {}},
      {"word as prefix, title ranks first", {{term("plan")}}, {"plan", "visit"}},
      {"two terms must both match", {{term("visit"), term("lake")}}, {"plan"}},
      {"OR starts a new group",
       {{term("lake"), term("soup", Connector::or_)}},
       {"cafeteria", "plan"}},
      {"negation inside a match", {{term("plan"), term("lake", Connector::and_, true)}}, {"visit"}},
      {"only negated: the rest, pinned, favourite, newest",
       {{term("plan", Connector::and_, true)}},
       {"cafe", "korean", "beijing", "tokyo", "cafeteria"}},
      {"field limits the match",
       {{term("visit", Connector::and_, false, Field::title)}},
       {"visit"}},
      {"links field", {{term("summer", Connector::and_, false, Field::links)}}, {"visit"}},
      {"tags field", {{term("trav", Connector::and_, false, Field::tags)}}, {"plan"}},
      {"path field", {{term("food", Connector::and_, false, Field::path)}}, {"cafeteria"}},
      {"phrase is not a prefix", {{term("pla", Connector::and_, false, std::nullopt, true)}}, {}},
      {"two words are a phrase", {{term("plan a")}}, {"plan"}},
      {"words out of order are no phrase", {{term("a plan")}}, {}},
      {"diacritics removed by the tokenizer", {{term("cafes")}}, {"cafe"}},
      {"Hangul goes through the tokenizer", {{term("서울")}}, {"korean"}},
      {"filter alone", {{}, {pinned}}, {"cafe"}},
      {"has tags", {{}, {has_tags}}, {"beijing", "plan"}},
      {"has no tags", {{}, {no_tags}}, {"cafe", "visit", "korean", "tokyo", "cafeteria"}},
      {"before is strictly before",
       {{}, {Filter{Filter::Updated{Comparison::before, 30}}}},
       {"visit", "plan"}},
      {"after includes the moment",
       {{}, {Filter{Filter::Updated{Comparison::after, 60}}}},
       {"korean", "beijing"}},
      {"filter with terms",
       {{term("plan")}, {Filter{Filter::Flag{Flag::favorite, false}}}},
       {"plan"}},
      {"filter with negation", {{term("plan", Connector::and_, true)}, {locked}}, {"korean"}},
      {"blank terms only", {{term("  "), term("\t", Connector::or_, true)}}, {}},
      {"blank terms with a filter", {{term("  ")}, {pinned}}, {"cafe"}},
      {"literal inside words, path included", {{}, {}, "cafe"}, {"cafe", "cafeteria"}},
      {"literal ignores terms", {{term("plan")}, {}, " soup "}, {"cafeteria"}},
      {"blank literal answers nothing", {{term("plan")}, {pinned}, " \n "}, {}},
      {"literal with a filter", {{}, {pinned}, "caf"}, {"cafe"}},
      {"Japanese", {{term("タワー")}}, {"tokyo"}},
      {"Chinese", {{term("烤鸭")}}, {"beijing"}},
      {"Chinese in tags only", {{term("中国", Connector::and_, false, Field::tags)}}, {"beijing"}},
      {"Han in the title field only",
       {{term("北京", Connector::and_, false, Field::body)}},
       {"beijing"}},
      {"Han title needle not in body field",
       {{term("旅行", Connector::and_, false, Field::body)}},
       {}},
      {"scan negation", {{term("桜"), term("東京", Connector::and_, true)}}, {}},
      {"a negated Han term sends all terms to the scan",
       {{term("plan"), term("北京", Connector::and_, true)}},
       {"visit", "plan"}},
      {"scan groups", {{term("烤鸭"), term("桜", Connector::or_)}}, {"beijing", "tokyo"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ids(hits(c.query)), c.expected) << c.what;
}

// Each text is tried as a term in every mix of phrase, negation and field, and then as a literal.
// Finding nothing is fine; what may not happen is an error, since that would mean the text had
// reached FTS5 or SQLite as syntax.
TEST_F(SearchQuery, HostileTextIsOnlySearchedFor) {
  // The text with a NUL is built with its length, 5, because a plain literal would stop after pl.
  const std::string texts[] = {
      "\"",
      "\"\"",
      "\"x",
      "plan\" OR \"lake",
      "'); DROP TABLE documents; --",
      "plan OR lake",
      "NOT",
      "AND",
      "*",
      "^plan",
      "NEAR(plan lake)",
      "body:plan",
      "title : plan",
      "{title body}: plan",
      "plan)",
      "(",
      "-plan",
      "%",
      "_",
      "\\",
      std::string("pl\0an", 5),
      std::string(20000, 'x'),
      "\xF0\x9F\x98\x80",
  };
  for (const auto& text : texts) {
    for (const bool phrase : {false, true}) {
      for (const bool negated : {false, true}) {
        for (const auto field : {std::optional<Field>{}, std::optional<Field>{Field::title}}) {
          const ParsedQuery query{{term(text, Connector::and_, negated, field, phrase)}, {}, {}};
          auto answer = indexes_.query(vault, query, {});
          // Fatal, because the loop below reads the answer's value, which a failed query does not
          // have.
          ASSERT_TRUE(answer) << text << ": " << answer.error().detail();
          for (const auto& hit : *answer)
            EXPECT_NE(hit.id, "") << text;
        }
        // As a literal, the text is a plain substring.
        auto literal = indexes_.query(vault, ParsedQuery{{}, {}, text}, {});
        ASSERT_TRUE(literal) << text;
      }
    }
  }
  // A quote inside a word is searched as that text: the tokenizer drops it,
  // so the prefix "x finds notes with words beginning with x.
  // OR typed as text is a phrase, not an operator.
  EXPECT_EQ(ids(hits({{term("plan OR lake")}})), std::vector<std::string>{});
  // With the quote dropped the term is the prefix lake, which only the body of plan contains.
  EXPECT_EQ(ids(hits({{term("\"lake")}})), std::vector<std::string>{"plan"});
  // The table is still there, with every note.
  EXPECT_EQ(
      sqlite_cli(temp_.path() / "search" / "vault-1.sqlite", "SELECT count(*) FROM documents;"),
      "7\n");
}

TEST_F(SearchQuery, RankedHitsCarryScoreAndSnippet) {
  const auto found = hits({{term("lake")}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].snippet, "We plan a visit to the <mark>lake</mark>.");
  // FTS5's bm25() gives better matches lower values, so the score of a real match is below zero
  // and ascending order puts the best first.
  EXPECT_LT(found[0].score, 0);
  EXPECT_EQ(found[0].title, "Summer plan");
  EXPECT_EQ(found[0].path, "plan.md");
  EXPECT_EQ(found[0].updated_at, 10);

  const auto locked = hits({{term("서울")}});
  ASSERT_EQ(locked.size(), 1u);
  // The three flags are separate columns read by position; korean has only this one set, so a swap
  // of locked and pinned would show here.
  EXPECT_TRUE(locked[0].is_locked);
  EXPECT_FALSE(locked[0].is_pinned);
}

TEST_F(SearchQuery, UnrankedAndScannedHitsHaveScoreZero) {
  // One query for each way to an answer without a rank: only negated terms, a literal, and a term
  // in a script that the scan handles. The loop would pass on an empty answer too, so the checks
  // after it ask for exact counts.
  for (const auto& query : {ParsedQuery{{term("plan", Connector::and_, true)}, {}, {}},
                            ParsedQuery{{}, {}, "Coffee"}, ParsedQuery{{term("東京")}, {}, {}}}) {
    for (const auto& hit : hits(query))
      EXPECT_EQ(hit.score, 0) << hit.id;
  }
  const auto unranked = hits({{}, {Filter{Filter::Flag{Flag::pinned, true}}}});
  ASSERT_EQ(unranked.size(), 1u);
  // A filter has no needle to mark, so the snippet is the plain opening of the body.
  EXPECT_EQ(unranked[0].snippet, "Coffee and CAFÉS everywhere.");
  EXPECT_TRUE(unranked[0].is_pinned);

  const auto literal = hits({{}, {}, "cafés"});
  ASSERT_EQ(literal.size(), 1u);
  // The lower-case needle finds the upper-case word, É included, so folding is not limited to
  // ASCII. The mark goes around the text as it is stored, not around its folded form.
  EXPECT_EQ(literal[0].snippet, "Coffee and <mark>CAFÉS</mark> everywhere.");

  const auto scanned = hits({{term("東京")}});
  ASSERT_EQ(scanned.size(), 1u);
  // The title has the needle too, but the mark is placed in the body.
  EXPECT_EQ(scanned[0].snippet, "<mark>東京</mark>タワーに行きました。桜がきれいでした。");
  EXPECT_EQ(scanned[0].title, "東京の旅行");
}

TEST_F(SearchQuery, ScanSnippetComesFromTheBodyWhateverTheField) {
  // The title needle passes through its group; the body holds 北京 too.
  const auto found = hits({{term("北京", Connector::and_, false, Field::title)}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].snippet, "我们在<mark>北京</mark>吃了烤鸭。");
  // A needle found only outside the body gives the body's opening.
  const auto tagged = hits({{term("中国")}});
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_EQ(tagged[0].snippet, "我们在北京吃了烤鸭。");
}

TEST_F(SearchQuery, Limits) {
  // No note contains zzz, so negating it selects all seven notes and leaves the limit alone to
  // decide the count.
  const ParsedQuery everything{{term("zzz", Connector::and_, true)}, {}, {}};
  // A limit of 0 is raised to one hit; it means neither no hits nor no limit.
  EXPECT_EQ(hits(everything, 0).size(), 1u);
  EXPECT_EQ(hits(everything, 3).size(), 3u);
  // This value does not fit SQLite's signed 64-bit integers, yet the query has to succeed and
  // return every note.
  EXPECT_EQ(hits(everything, std::numeric_limits<std::uint64_t>::max()).size(), 7u);

  std::vector<SearchDocument> many;
  for (int i = 0; i < 150; ++i)
    many.push_back(note("n" + std::to_string(i), "Common", "common words", i));
  // A vault of its own, so these 150 notes do not mix with the seven of SetUp. The number has to
  // stay above 100, or the default limit checked below would cut nothing off.
  ASSERT_TRUE(indexes_.rebuild("many", many));
  auto ranked = indexes_.query("many", {{term("common")}}, {});
  ASSERT_TRUE(ranked);
  EXPECT_EQ(ranked->size(), 100u);

  // The scan stops after the limit, in pinned, favourite, newest order.
  auto scanned = indexes_.query("many", {{}, {}, "common"}, 2);
  ASSERT_TRUE(scanned);
  // The times run from 0 to 149 and no note is pinned or a favourite, so the two newest come
  // first.
  EXPECT_EQ(ids(*scanned), (std::vector<std::string>{"n149", "n148"}));
}

// Equal texts give equal scores, which leaves the order to the other keys: t3 is pinned, t1 is a
// favourite, and t4, t2, t0 follow by falling time.
TEST_F(SearchQuery, EqualScoresOrderPinnedFavouriteNewest) {
  std::vector<SearchDocument> same;
  for (int i = 0; i < 5; ++i)
    same.push_back(note("t" + std::to_string(i), "Tie", "tie", i));
  same[1].is_favorite = true;
  same[3].is_pinned = true;
  ASSERT_TRUE(indexes_.rebuild("ties", same));
  auto found = indexes_.query("ties", {{term("tie")}}, {});
  ASSERT_TRUE(found);
  EXPECT_EQ(ids(*found), (std::vector<std::string>{"t3", "t1", "t4", "t2", "t0"}));
}

// A row changed behind the index's back (its title made a number, which the
// typed reads refuse): the scan that reads it and the ranked query that
// returns it fail.
TEST_F(SearchQuery, AColumnOfTheWrongTypeFailsTheQuery) {
  // The note plan is the one whose body contains lake, so both queries below have to read the
  // changed row. Its body stays as it was, and the word index still finds it.
  sqlite_cli(temp_.path() / "search" / "vault-1.sqlite",
             "UPDATE documents SET title = 5 WHERE document_id = 'plan';");
  auto scanned = indexes_.query(vault, {{}, {}, "lake"}, {});
  ASSERT_FALSE(scanned);
  // The index counts from 0, so the title is the third column that the scan reads; moving it in
  // that statement changes this text.
  EXPECT_EQ(scanned.error(),
            SearchError::failed("Invalid column type Integer at index: 2, name: title"));
  auto ranked = indexes_.query(vault, {{term("lake")}}, {});
  ASSERT_FALSE(ranked);
  EXPECT_EQ(ranked.error().kind(), SearchError::Kind::failed);
}

}  // namespace
}  // namespace tarnwick::search
