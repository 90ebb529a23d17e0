// Ranked queries answered from the word store: the hits of the ranked
// statement, in its order, with its scores to the last bit and its snippets,
// without stepping FTS5 through the matches.
//
// FTS5 ranks a row with bm25: for each phrase i of the expression, in order,
//   idf_i * (f_i * (k1 + 1)) / (f_i + k1 * (1 - b + b * D / avgdl))
// summed and negated, with k1 = 1.2, b = 0.75, f_i the phrase's weighted
// count of matches in the row, D the row's words, avgdl the words of the table
// over its rows, and idf_i = log((N - n_i + 0.5) / (n_i + 0.5)) (at least
// 1e-6) from the table's rows N and the rows n_i the phrase matches. A phrase
// counts its matches in a row only where its AND-group matched the row (the
// negated phrases never). The word store holds every one of these numbers, and
// the formula is evaluated here in FTS5's order of operations.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "detail/index.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// Nullopt when the query is not one the store answers (a term that is not one
// word, more groups than it tracks, rows it cannot hold): the ranked
// statement answers it then. Call inside a read transaction.
std::expected<std::optional<std::vector<SearchHit>>, SearchError> rank_from_words(
    Index& index, const std::vector<Term>& terms, const std::vector<Filter>& filters,
    std::uint64_t limit);

}  // namespace tarnwick::search::detail
