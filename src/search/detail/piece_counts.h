// How common the pieces of the trigram table (detail/trigrams.h) are among
// the notes, estimated from a sample of them. FTS5 answers an AND of pieces
// by stepping through the notes of every one of them, so a scan that asks
// for all the pieces of a long search text reads the lists of its most
// common ones too (a tenth of the notes each, and more), and those take most
// of its time; the rarest three narrow it about as much. The counts only
// choose which pieces are asked for: the scan still decides what matches.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "detail/database.h"
#include "detail/pieces.h"
#include "detail/rows.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

class PieceCounts {
 public:
  // Counts the pieces of some hundreds of notes taken evenly along `rows`'
  // order, read from `database`.
  static std::expected<PieceCounts, SearchError> sample(Database& database, const RowTable& rows);

  // In how many of the sampled notes `piece` occurs (pieces are told apart
  // by a hash of their bytes, which at worst counts two as one).
  std::uint32_t notes_with(std::string_view piece) const;

 private:
  // Counts the pieces of one note's text as the trigram table holds it.
  void add(std::string_view text, std::uint32_t note);

  PieceNumbers pieces_{1 << 15};
  // Per piece: its count, and the last note that counted it.
  std::vector<std::uint32_t> counts_;
  std::vector<std::uint32_t> last_note_;
};

}  // namespace tarnwick::search::detail
