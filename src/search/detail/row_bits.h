// A set of rowids from 0 to a bound, a bit each: the rows that a scan may
// have to read, built from the lists of the trigram blocks
// (detail/trigram_blocks.h).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tarnwick::search::detail {

class RowBits {
 public:
  // Every row below `end`, none set.
  void clear(std::int64_t end) {
    end_ = end;
    words_.assign(static_cast<std::size_t>(end + 63) / 64, 0);
  }
  std::int64_t end() const { return end_; }

  bool test(std::int64_t row) const {
    const auto at = static_cast<std::size_t>(row);
    return at / 64 < words_.size() && (words_[at / 64] >> (at % 64) & 1) != 0;
  }
  // Rows beyond the bound are left out.
  void set(std::int64_t row) {
    const auto at = static_cast<std::size_t>(row);
    if (at / 64 < words_.size())
      words_[at / 64] |= std::uint64_t{1} << (at % 64);
  }

  // Sets the rows `first + i` for every bit i set in `bytes` (the bits of
  // each byte from the lowest up).
  void set_from_bytes(std::int64_t first, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
      if constexpr (std::endian::native == std::endian::big)
        word = std::byteswap(word);
      if (word != 0)
        set_word(first + static_cast<std::int64_t>(8 * at), word);
    }
  }

  void keep_common(const RowBits& other) {
    for (std::size_t i = 0; i < words_.size(); ++i)
      words_[i] &= i < other.words_.size() ? other.words_[i] : 0;
  }
  void add(const RowBits& other) {
    for (std::size_t i = 0; i < words_.size() && i < other.words_.size(); ++i)
      words_[i] |= other.words_[i];
  }

 private:
  // Sets the rows `first + i` for every bit i of `word`.
  void set_word(std::int64_t first, std::uint64_t word) {
    const auto at = static_cast<std::size_t>(first);
    const std::size_t index = at / 64, shift = at % 64;
    if (index < words_.size())
      words_[index] |= word << shift;
    if (shift != 0 && index + 1 < words_.size())
      words_[index + 1] |= word >> (64 - shift);
  }

  std::int64_t end_ = 0;
  std::vector<std::uint64_t> words_;
};

}  // namespace tarnwick::search::detail
