// A generated corpus of notes for the search tests and the search benchmark:
// the same notes for the same count and seed on every machine. Words follow
// a Zipf distribution over a vocabulary of made-up words (so there are very
// common and very rare ones), some with accents; a few notes are written in
// Japanese or Chinese; titles, tags, wiki links, flags and update times vary,
// and some notes share an update time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/search/records.h"

namespace tarnwick::search::corpus {

struct Corpus {
  std::vector<SearchDocument> notes;
  // Words by rank, the most common first.
  std::vector<std::string> vocabulary;
};

Corpus generate(std::size_t count, std::uint32_t seed = 20261216);

}  // namespace tarnwick::search::corpus
