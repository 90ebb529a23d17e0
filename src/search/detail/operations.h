// The operations of the search commands on one open index connection. The
// caller holds the lock of SearchIndexes.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "detail/index.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

std::expected<void, SearchError> upsert_document(Index& index, const SearchDocument& document);
std::expected<void, SearchError> remove_document(Index& index, std::string_view id);
std::expected<void, SearchError> rebuild_index(Index& index,
                                               const std::vector<SearchDocument>& documents);
std::expected<std::vector<SearchHit>, SearchError> run_query(Index& index, const ParsedQuery& query,
                                                             std::uint64_t limit);

// The text scan for literals and for scripts the tokenizer cannot split:
// every note passing the filters is read, folded and compared as plain
// substrings, in pinned, favourite, newest order, until `limit` hits. The
// filters come as records and as their clauses with parameters.
std::expected<std::vector<SearchHit>, SearchError> scan(Index& index,
                                                        const std::vector<Term>& terms,
                                                        const std::vector<Filter>& filters,
                                                        const std::vector<std::string>& clauses,
                                                        const std::vector<double>& parameters,
                                                        std::uint64_t limit);

}  // namespace tarnwick::search::detail
