// The working memory of ranked queries, kept by the index from one query to
// the next: a query over thousands of matches would otherwise map fresh pages
// for its lists every time, which costs more than the ranking itself.
#pragma once

#include <cstdint>
#include <vector>

#include "detail/word_snippet.h"

namespace tarnwick::search::detail {

// A row and the weighted count of a phrase's matches in it, with their count
// in the body when known (unknown_matches otherwise).
struct Counted {
  std::int64_t row = 0;
  std::uint64_t count = 0;
  std::uint32_t body = unknown_matches;
};

// A matched row with its score and the groups of the expression it matched.
struct Scored {
  double score = 0;
  std::int64_t row = 0;
  std::uint64_t groups = 0;
};

struct RankWork {
  // Per phrase, the live rows it matches, ascending.
  std::vector<std::vector<Counted>> phrase_rows;
  // Per row, counts being summed, and their counts in the body (zero
  // between uses).
  std::vector<std::uint64_t> sums;
  std::vector<std::uint32_t> body_sums;
  std::vector<Scored> matched, other;
  std::vector<std::int64_t> excluded;
  std::vector<double> values;
  SnippetWork snippet;
};

}  // namespace tarnwick::search::detail
