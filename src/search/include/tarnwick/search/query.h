// Compiling a structured query: filters into SQL conditions with their bound
// parameters, terms into one FTS5 MATCH expression. Column names come only
// from the enumerations; every user text is quoted as an FTS5 string with its
// quotes doubled, and travels to SQLite as a bound value. No input can change
// the SQL or the FTS5 syntax: whatever is typed is only ever searched for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarnwick/search/records.h"

namespace tarnwick::search::query {

// SQL conditions on the note attributes, and the floats they use, both in
// filter order.
struct Predicates {
  std::vector<std::string> clauses;
  std::vector<double> parameters;
};
Predicates predicates(const std::vector<Filter>& filters);

// The FTS5 expression of one term: a quoted phrase, or a quoted prefix for a
// single word, optionally limited to a column. None for a term of only white
// space.
std::optional<std::string> fts_expression(const Term& term);

// Positive: the kept terms as an OR of AND-groups. Negative: the negated terms
// joined by OR.
struct MatchExpression {
  std::optional<std::string> positive;
  std::optional<std::string> negative;
};
MatchExpression match_expression(const std::vector<Term>& terms);

// Whether the text holds a character of a script written without spaces
// between words (Thai, Lao, Myanmar, Khmer, CJK ideographs, kana), which the
// tokenizer cannot split.
bool has_unsegmented_script(std::string_view text);
// Whether the character is of one of those scripts.
bool is_unsegmented(char32_t c);

// The filter text appended to a WHERE condition: " AND {clause}" for each.
std::string filtering(const std::vector<std::string>& clauses);

}  // namespace tarnwick::search::query
