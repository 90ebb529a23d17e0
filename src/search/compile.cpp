// Filters into SQL conditions, terms into FTS5 expressions.
#include <array>

#include "tarnwick/search/query.h"
#include "tarnwick/search/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::query {
namespace {

// Turns a parsed query into text for SQLite. predicates() makes one SQL condition per filter and
// collects the values to bind, and filtering() strings such conditions together behind an existing
// one. match_expression() sorts the terms into a positive and a negative FTS5 expression, each
// term written by fts_expression() and quoted(). Apart from these, has_unsegmented_script() looks
// through a text for characters of the scripts listed in `unsegmented`.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Both ends belong to the range.
struct Range {
  char32_t first, last;
};

constexpr std::array<Range, 9> unsegmented = {{
    {0x0E00, 0x0EFF},    // Thai, Lao
    {0x1000, 0x109F},    // Myanmar
    {0x1780, 0x17FF},    // Khmer
    {0x2E80, 0x2FFF},    // CJK and Kangxi radicals, ideographic description
    {0x3040, 0x30FF},    // Hiragana, Katakana
    {0x3400, 0x4DBF},    // CJK extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0x20000, 0x3FFFF},  // supplementary and tertiary ideographic planes
}};

// An FTS5 string: quotes doubled. FTS5 reads the expression only up to a NUL
// character, so a NUL is written as a space, which the tokenizer treats the
// same way (both separate words).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"')
      out += '"';
    out += c == '\0' ? ' ' : c;
  }
  out += '"';
  return out;
}

}  // namespace

Predicates predicates(const std::vector<Filter>& filters) {
  Predicates out;
  for (const Filter& filter : filters) {
    // Overloaded joins the lambdas into one visitor; a new kind of condition does not compile
    // until it has a lambda here.
    std::visit(Overloaded{
                   [&](const Filter::Flag& flag) {
                     out.clauses.push_back(std::string(column_of(flag.flag)) + " = " +
                                           (flag.value ? "1" : "0"));
                   },
                   [&](const Filter::Has& has) {
                     // A NULL in the column meets neither comparison, so such a row is left out
                     // both ways.
                     out.clauses.push_back(std::string(column_of(has.field)) +
                                           (has.present ? " != ''" : " = ''"));
                   },
                   [&](const Filter::Updated& updated) {
                     // A time equal to the given one counts as not before it. The values are
                     // collected in the order of their question marks and must be bound in that
                     // order.
                     out.clauses.push_back(updated.comparison == Comparison::before
                                               ? "updated_at < ?"
                                               : "updated_at >= ?");
                     out.parameters.push_back(updated.at);
                   },
               },
               filter.condition);
  }
  return out;
}

// Gives nullopt for a term that is blank once trimmed. The term cat becomes "cat"*, which also
// finds longer words beginning with it.
std::optional<std::string> fts_expression(const Term& term) {
  const std::string_view text = text::trim(term.text);
  if (text.empty())
    return std::nullopt;
  std::string expression = quoted(text);
  // The star must stand outside the quotes to mean a prefix. Phrases and texts with a space in
  // them go without it.
  if (!term.phrase && text.find(' ') == std::string_view::npos)
    expression += '*';
  // FTS5 then looks in that one column.
  if (term.field)
    expression = std::string(column_of(*term.field)) + " : " + expression;
  return expression;
}

// Terms for a b OR c form the groups {a, b} and {c}, giving ("a"* AND "b"*) OR "c"*. The connector
// of the first positive term has no effect, as there is no group to join yet.
MatchExpression match_expression(const std::vector<Term>& terms) {
  std::vector<std::vector<std::string>> groups;
  std::vector<std::string> negated;
  for (const Term& term : terms) {
    auto expression = fts_expression(term);
    if (!expression)
      continue;
    // Negated terms are gathered apart, whatever their connector. FTS5's NOT needs a left side, so
    // a query made up of negated terms alone could not be written as one expression.
    if (term.negated) {
      negated.push_back(std::move(*expression));
    } else if (groups.empty() || term.connector == Connector::or_) {
      groups.push_back({std::move(*expression)});
    } else {
      groups.back().push_back(std::move(*expression));
    }
  }

  MatchExpression out;
  if (!groups.empty()) {
    std::string positive;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (g)
        positive += " OR ";
      const auto& group = groups[g];
      if (group.size() == 1) {
        positive += group.front();
        continue;
      }
      positive += '(';
      for (std::size_t i = 0; i < group.size(); ++i)
        positive += (i ? " AND " : "") + group[i];
      positive += ')';
    }
    out.positive = std::move(positive);
  }
  if (!negated.empty()) {
    std::string negative;
    // Joined by OR, so a document holding any one of the negated terms matches.
    for (std::size_t i = 0; i < negated.size(); ++i)
      negative += (i ? " OR " : "") + negated[i];
    out.negative = std::move(negative);
  }
  return out;
}

bool has_unsegmented_script(std::string_view text) {
  // next_char moves the offset on, which is why the loop has no step of its own.
  for (std::size_t offset = 0; offset < text.size();) {
    if (is_unsegmented(utf8::next_char(text, offset)))
      return true;
  }
  return false;
}

// U+3042 falls in the Hiragana range and gives true; Hangul such as U+AC00 is in none, and Korean
// puts spaces between words.
bool is_unsegmented(char32_t c) {
  for (const Range& range : unsegmented) {
    if (c >= range.first && c <= range.last)
      return true;
  }
  return false;
}

// Each clause brings its own leading AND, so the result must follow a condition; no clauses give
// an empty string.
std::string filtering(const std::vector<std::string>& clauses) {
  std::string out;
  for (const auto& clause : clauses)
    out += " AND " + clause;
  return out;
}

}  // namespace tarnwick::search::query
