// A summary of the terms of one recent note of the word store
// (detail/words.h) that rules out most words no term of the note begins
// with, without a look at its list of terms: each term sets two of 1,024
// bits, at places taken from a hash of its first four bytes (all of them in
// a shorter term). A word of four bytes or more whose two bits are not both
// set begins no term of the note, and is none of them; one whose bits are
// may. A ranked query otherwise searches the term list of every recent note,
// a couple of hundred lists scattered in memory, for each of its words.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tarnwick::search::detail {

class TermFilter {
 public:
  void add(std::string_view term) {
    const auto [first, second] = places(term.substr(0, std::min(term.size(), key_bytes)));
    set(first);
    set(second);
  }

  // False when no term of the note is `word` or begins with it; always true
  // for a word shorter than four bytes.
  bool may_begin_with(std::string_view word) const {
    if (word.size() < key_bytes)
      return true;
    const auto [first, second] = places(word.substr(0, key_bytes));
    return is_set(first) && is_set(second);
  }

 private:
  static constexpr std::size_t key_bytes = 4;
  static constexpr std::size_t bits = 1024;

  struct Places {
    std::size_t first, second;
  };
  static Places places(std::string_view key) {
    const std::size_t hash = std::hash<std::string_view>{}(key);
    return {hash % bits, (hash / bits) % bits};
  }
  void set(std::size_t place) { words_[place / 64] |= std::uint64_t{1} << (place % 64); }
  bool is_set(std::size_t place) const { return (words_[place / 64] >> (place % 64)) & 1; }

  std::array<std::uint64_t, bits / 64> words_{};
};

}  // namespace tarnwick::search::detail
