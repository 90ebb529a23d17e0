// The snippet of a ranked hit, made as FTS5's snippet() makes it for the
// ranked statement ("snippet(documents, 5, '<mark>', '</mark>', '…', 24)"):
// the body's window of 24 words that scores best for the phrases matched in
// it (a phrase's first match in the window counts 1000, later ones 1; a window
// opening a sentence, after "." or ":" and white space, gains 100, or 120 at
// the body's start), the matches marked, "…" where the body goes on. Only the
// phrases of one word each are handled, which is what the word store ranks.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "detail/tokenizer.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// A one-word phrase of the query that matched the row (its instances count),
// with the body among its columns.
struct SnippetPhrase {
  std::size_t index = 0;  // its place among the query's phrases
  std::string_view word;  // as the tokenizer gives it
  bool prefix = false;
};

std::expected<std::string, SearchError> word_snippet(const Tokenizer& tokenizer,
                                                     std::string_view body,
                                                     const std::vector<SnippetPhrase>& phrases,
                                                     std::size_t phrase_count);

}  // namespace tarnwick::search::detail
