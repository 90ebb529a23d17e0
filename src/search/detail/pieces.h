// The pieces of a folded text as the trigram blocks (detail/trigram_blocks.h)
// and the sampled counts (detail/piece_counts.h) cut it: every three
// characters that follow each other, the characters told apart as the search
// texts' pieces are (detail/trigrams.h), each piece known by a hash of its
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::detail {

// FNV-1a, never 0 (an empty slot in the tables of hashes). Two pieces with
// one hash are counted, and listed, as one: a list of rows then holds more
// rows than those with the piece, which the scan reads and rejects.
inline std::uint64_t piece_hash(std::string_view piece) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : piece) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash == 0 ? 1 : hash;
}

// Calls `each(piece)` for every piece of `text`, in order, repeats included.
template <class Each>
void for_each_piece(std::string_view text, Each&& each) {
  std::size_t starts[3] = {};
  std::size_t seen = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    if (static_cast<unsigned char>(text[offset]) < 0x80)
      ++offset;
    else
      utf8::next_char(text, offset);
    if (seen >= 2) {
      const std::size_t first = starts[(seen - 2) % 3];
      each(text.substr(first, offset - first));
    }
    starts[seen % 3] = start;
    ++seen;
  }
}

}  // namespace tarnwick::search::detail
