// The classes of queries of the search benchmarks (rare words, common words,
// phrases, prefixes, literals, Japanese or Chinese words) on the generated
// corpus, each with ripgrep's options for the same search.
#pragma once

#include <string>
#include <vector>

#include "generated_corpus.h"
#include "tarnwick/search/records.h"

namespace tarnwick::search::bench {

struct Query {
  ParsedQuery query;
  std::string rg;  // ripgrep's options for the same search
};

struct QueryClass {
  std::string name;
  std::vector<Query> queries;
};

std::vector<QueryClass> query_classes(const corpus::Corpus& corpus);

// A text quoted for the shell.
std::string shell_quote(const std::string& text);

}  // namespace tarnwick::search::bench
