// The rows of a phrase of several words, from FTS5: the word store keeps no
// positions, and FTS5's lists of them tell where the words of a phrase follow
// each other. An auxiliary function of FTS5, added to each connection, weighs
// a row's matches of the phrase by their columns as the rank does.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "detail/database.h"
#include "detail/index.h"
#include "detail/rank_work.h"
#include "detail/rows.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// Adds the auxiliary function to the connection.
std::expected<void, SearchError> add_phrase_weights(Database& database);

// The live rows that `expression` (one phrase as the MATCH expression writes
// it, limited to a column or not) matches, ascending, with the weighted count
// of its matches in each.
std::expected<void, SearchError> phrase_matches(Index& index, const RowTable& live,
                                                std::string_view expression,
                                                std::vector<Counted>& rows);

}  // namespace tarnwick::search::detail
