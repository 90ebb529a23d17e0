// The pieces of a folded text as the trigram blocks (detail/trigram_blocks.h)
// and the sampled counts (detail/piece_counts.h) cut it: every three
// characters that follow each other, the characters told apart as the search
// texts' pieces are (detail/trigrams.h), each piece known by a hash of its
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// Pieces' hashes numbered from 0 in the order first seen: an open-addressed
// table of them, at most half full.
class PieceNumbers {
 public:
  // `slots`: a power of two.
  explicit PieceNumbers(std::size_t slots) : hashes_(slots, 0), numbers_(slots, 0) {}

  // The number of `hash`, the next one when it is new.
  std::uint32_t number_of(std::uint64_t hash) {
    std::size_t slot = slot_of(hash);
    if (hashes_[slot] == 0) {
      if (2 * (by_number_.size() + 1) > hashes_.size()) {
        grow();
        slot = slot_of(hash);
      }
      hashes_[slot] = hash;
      numbers_[slot] = static_cast<std::uint32_t>(by_number_.size());
      by_number_.push_back(hash);
    }
    return numbers_[slot];
  }
  std::optional<std::uint32_t> find(std::uint64_t hash) const {
    const std::size_t slot = slot_of(hash);
    if (hashes_[slot] == 0)
      return std::nullopt;
    return numbers_[slot];
  }
  std::size_t size() const { return by_number_.size(); }
  std::uint64_t hash_of(std::uint32_t number) const { return by_number_[number]; }

 private:
  std::size_t slot_of(std::uint64_t hash) const {
    const std::size_t mask = hashes_.size() - 1;
    std::size_t slot = hash & mask;
    while (hashes_[slot] != 0 && hashes_[slot] != hash)
      slot = (slot + 1) & mask;
    return slot;
  }
  void grow() {
    hashes_.assign(2 * hashes_.size(), 0);
    numbers_.assign(hashes_.size(), 0);
    for (std::uint32_t number = 0; number < by_number_.size(); ++number) {
      const std::size_t slot = slot_of(by_number_[number]);
      hashes_[slot] = by_number_[number];
      numbers_[slot] = number;
    }
  }

  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> numbers_;
  std::vector<std::uint64_t> by_number_;
};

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
