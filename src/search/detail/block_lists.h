// The lists of a trigram block (detail/trigram_blocks.h): for every piece of
// the notes of a block of rows, the rows that hold it.
//
// A list is stored in one of two forms, whichever is shorter, marked by its
// first byte:
//   0, then the rows' places in the block (the row less the block's first),
//       the first as it is and each other as the difference from the one
//       before it, each as a LEB128 varint;
//   1, then a bit for each place of the block, from the lowest bit of the
//       first byte up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detail/pieces.h"
#include "detail/row_bits.h"

namespace tarnwick::search::detail {

class BlockLists {
 public:
  // Adds the pieces of a note's folded texts (folded_texts in
  // detail/trigrams.h) at `place`; notes come in the order of their places.
  void add(std::uint32_t place, std::string_view folded);

  // Each piece's hash with its list, stored as above for a block of `span`
  // places, in the order of the hashes.
  std::vector<std::pair<std::uint64_t, std::string>> lists(std::uint32_t span) const;

 private:
  PieceNumbers pieces_{1 << 12};
  // Per piece: the place after the last note that held it.
  std::vector<std::uint32_t> after_last_;
  // Every piece's number and place, a note at a time.
  std::vector<std::uint64_t> entries_;
};

// Sets in `rows` the rows of a stored list of the block from `first`; false
// when the list is not of either form.
bool add_listed_rows(std::string_view list, std::int64_t first, RowBits& rows);

}  // namespace tarnwick::search::detail
