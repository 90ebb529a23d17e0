// The snippet of a ranked hit, made as FTS5's snippet() makes it for the
// ranked statement ("snippet(documents, 5, '<mark>', '</mark>', '…', 24)"):
// the body's window of 24 words that scores best for the phrases matched in
// it (a phrase's first match in the window counts 1000, later ones 1; a window
// opening a sentence, after "." or ":" and white space, gains 100, or 120 at
// the body's start), the matches marked, "…" where the body goes on. A match
// of a phrase of several words is the run of its words, and is marked whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "detail/phrase_matcher.h"
#include "detail/tokenizer.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// A phrase of the query that matched the row (its instances count), with the
// body among its columns: its words as the tokenizer gives them, the last one
// a prefix when `prefix`. At most 64 words. When the phrases' matches in the
// body are all known, the body is read only as far as the snippet needs: a
// window's words past the last match.
inline constexpr std::uint32_t unknown_matches = UINT32_MAX;
struct SnippetPhrase {
  std::size_t index = 0;  // its place among the query's phrases
  const std::vector<std::string>* words = nullptr;
  bool prefix = false;
  std::uint32_t body_matches = unknown_matches;
};

// The working memory of the snippets, kept from one to the next: the body's
// words as byte ranges, the matches of the phrases and where sentences begin.
struct SnippetWork {
  struct Token {
    std::size_t start = 0, end = 0;
  };
  // A match of a phrase: its first word at `position` (counting every word
  // of the body from 0) and its `size` in words, in the order of positions,
  // then of phrases.
  struct Instance {
    std::int64_t position = 0;
    std::size_t phrase = 0;
    std::int64_t size = 1;
  };
  std::vector<Token> tokens;
  std::vector<Instance> instances;
  std::vector<std::int64_t> sentences;
  std::vector<char> seen;
  std::vector<PhraseMatcher> matchers;
};

std::expected<std::string, SearchError> word_snippet(const Tokenizer& tokenizer,
                                                     std::string_view body,
                                                     const std::vector<SnippetPhrase>& phrases,
                                                     std::size_t phrase_count, SnippetWork& work);

}  // namespace tarnwick::search::detail
