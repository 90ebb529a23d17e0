// Compiling structured queries: the FTS5 expression of every kind of term and
// the SQL conditions of the filters.
#include <gtest/gtest.h>

#include "tarnwick/search/query.h"

namespace tarnwick::search::query {
namespace {

// The arguments come in another order than Term's members: the phrase mark is last here but third
// in Term. With only a text given, the term is joined by AND, not negated, no phrase and not
// limited to a column.
Term word(std::string text, Connector connector = Connector::and_, bool negated = false,
          std::optional<Field> field = std::nullopt, bool phrase = false) {
  return Term{field, std::move(text), phrase, negated, connector};
}

// Each text ends up inside one quoted FTS5 string, which is why operators, column names and SQL in
// it stay plain text. The star after the closing quote makes it a prefix search; a phrase, marked
// as one or made by a space between words, goes without it.
TEST(SearchCompile, TermExpressions) {
  struct Case {
    const char* what;
    Term term;
    // No value means that the term has nothing to search for, which is not the same as an empty
    // string.
    std::optional<std::string> expression;
  };
  // The NUL case passes its length, since a plain literal would end at the NUL. Its result holds a
  // space and still has the star, so that space does not count as one between words. The caret
  // case needs the x delimiter because its text contains the characters that end a plain raw
  // string.
  const Case cases[] = {
      {"single word is a prefix", word("plan"), R"("plan"*)"},
      {"field limits the column", word("plan", Connector::and_, false, Field::title),
       R"(title : "plan"*)"},
      {"path column", word("notes", Connector::and_, false, Field::path),
       R"(relative_path : "notes"*)"},
      {"links column", word("x", Connector::and_, false, Field::links), R"(wiki_links : "x"*)"},
      {"phrase is never a prefix", word("plan", Connector::and_, false, std::nullopt, true),
       R"("plan")"},
      {"two words are a phrase", word("summer plan"), R"("summer plan")"},
      {"a tab does not make a phrase", word("summer\tplan"), "\"summer\tplan\"*"},
      {"white space around is dropped", word("  plan\n"), R"("plan"*)"},
      {"quote is doubled", word("\"x"), R"("""x"*)"},
      {"FTS operators are only text", word("a OR b NOT c"), R"("a OR b NOT c")"},
      {"column syntax is only text", word("body:x*"), R"("body:x*"*)"},
      {"SQL is only text", word("'); DROP TABLE documents; --"),
       R"("'); DROP TABLE documents; --")"},
      {"parentheses and carets", word("(^a)"), R"x("(^a)"*)x"},
      {"NUL is a separator", word(std::string("a\0b", 3)), R"("a b"*)"},
      {"only white space has none", word(" \u3000 "), std::nullopt},
      {"empty has none", word(""), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fts_expression(c.term), c.expression) << c.what;
}

// Terms that are not negated form groups: OR opens a new group, AND adds to the current one. So a,
// b, OR c gives (a AND b) OR c, with brackets only around groups of several terms. Negated terms
// go to the negative side, joined by OR whatever their connectors, since a note matching one of
// them is already excluded.
TEST(SearchCompile, MatchExpressions) {
  struct Case {
    const char* what;
    std::vector<Term> terms;
    std::optional<std::string> positive, negative;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt, std::nullopt},
      {"groups and a negation",
       {word("a"), word("b"), word("c", Connector::or_), word("d", Connector::and_, true)},
       R"(("a"* AND "b"*) OR "c"*)",
       R"("d"*)"},
      {"the first connector does not matter",
       {word("a", Connector::or_), word("b")},
       R"(("a"* AND "b"*))",
       std::nullopt},
      {"negations joined by OR",
       {word("a", Connector::and_, true), word("b", Connector::or_, true)},
       std::nullopt,
       R"("a"* OR "b"*)"},
      {"blank terms are skipped",
       {word(" "), word("a", Connector::or_), word(" ", Connector::and_, true)},
       R"("a"*)",
       std::nullopt},
      {"negated terms do not break a group",
       {word("a"), word("x", Connector::or_, true), word("b")},
       R"(("a"* AND "b"*))",
       R"("x"*)"},
  };
  for (const Case& c : cases) {
    const auto match = match_expression(c.terms);
    EXPECT_EQ(match.positive, c.positive) << c.what;
    EXPECT_EQ(match.negative, c.negative) << c.what;
  }
}

// Clauses keep the order of the filters. Only the times are bound as parameters, so 10 belongs to
// the first question mark and 2.5 to the second.
TEST(SearchCompile, Predicates) {
  const std::vector<Filter> filters = {
      {Filter::Flag{Flag::pinned, true}},        {Filter::Flag{Flag::favorite, false}},
      {Filter::Flag{Flag::locked, true}},        {Filter::Has{HasField::tags, true}},
      {Filter::Has{HasField::links, false}},     {Filter::Updated{Comparison::before, 10}},
      {Filter::Updated{Comparison::after, 2.5}},
  };
  const auto out = predicates(filters);
  EXPECT_EQ(out.clauses, (std::vector<std::string>{"is_pinned = 1", "is_favorite = 0",
                                                   "is_locked = 1", "tags != ''", "wiki_links = ''",
                                                   "updated_at < ?", "updated_at >= ?"}));
  EXPECT_EQ(out.parameters, (std::vector<double>{10, 2.5}));
  // The text starts with AND so that it can follow an existing condition; with no clauses it has
  // to be empty, or the statement would end in a dangling AND.
  EXPECT_EQ(filtering(out.clauses).substr(0, 24), " AND is_pinned = 1 AND i");
  EXPECT_EQ(filtering({}), "");
}

// One such character is enough, as in the mixed last case. Hangul and the half-width kana U+FF76
// do not count, while U+20000 checks a Han character that takes four bytes in UTF-8.
TEST(SearchCompile, UnsegmentedScripts) {
  struct Case {
    const char* text;
    bool unsegmented;
  };
  const Case cases[] = {
      {"plan", false},    {"東京", true},    {"ひらがな", true}, {"カタカナ", true},
      {"한국어", false},  {"\uFF76", false}, {"ภาษาไทย", true},  {"\U00020000", true},
      {"Ünïcödé", false}, {"a中", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(has_unsegmented_script(c.text), c.unsegmented) << c.text;
}

}  // namespace
}  // namespace tarnwick::search::query
