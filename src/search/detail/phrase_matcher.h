// A phrase of the query matched against the words of a text as the
// tokenizer hands them over, one after another: the words of the phrase in
// order, each the next word of the text, the last one a prefix when the
// phrase ends in one (FTS5's "a b"*). Phrases of up to 64 words, tracked in
// one bit each (shift-and).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "detail/tokenizer.h"

namespace tarnwick::search::detail {

inline constexpr std::size_t most_phrase_words = 64;

class PhraseMatcher {
 public:
  PhraseMatcher(const std::vector<std::string>& words, bool prefix)
      : words_(&words), prefix_(prefix), last_(words.size() - 1) {}

  // Before the first word of another text, or after a word that is none of
  // the phrase's.
  void restart() { open_ = 0; }

  // The next word, as the tokenizer folded it; true when a match of the
  // phrase ends with it.
  bool next(std::string_view word) {
    return step([&](std::size_t k) {
      const std::string_view wanted = (*words_)[k];
      return k == last_ && prefix_ ? word.starts_with(wanted) : word == wanted;
    });
  }

  // The same for a word of ASCII letters and digits, `size` bytes at `raw`
  // (cut to max_token_bytes): its folded word is those bytes in lower case.
  bool next_ascii(const char* raw, std::size_t size) {
    return step([&](std::size_t k) {
      // First the length, which tells most words apart.
      const std::string_view wanted = (*words_)[k];
      if (k == last_ && prefix_ ? size < wanted.size() : size != wanted.size())
        return false;
      for (std::size_t i = 0; i < wanted.size(); ++i)
        if (Tokenizer::ascii_lower(raw[i]) != wanted[i])
          return false;
      return true;
    });
  }

  std::size_t size() const { return last_ + 1; }

 private:
  // Bit k of `open_`: the words from k words back to this one are the first
  // k + 1 of the phrase. Only the words whose prefix of the phrase is open
  // are compared.
  template <class Equals>
  bool step(Equals equals) {
    std::uint64_t candidates = open_ << 1 | 1;
    if (last_ + 1 < most_phrase_words)
      candidates &= (std::uint64_t{1} << (last_ + 1)) - 1;
    std::uint64_t open = 0;
    for (std::uint64_t left = candidates; left != 0; left &= left - 1) {
      const auto k = static_cast<std::size_t>(std::countr_zero(left));
      if (equals(k))
        open |= std::uint64_t{1} << k;
    }
    open_ = open;
    return (open_ >> last_) & 1;
  }

  const std::vector<std::string>* words_;
  bool prefix_;
  std::size_t last_;
  std::uint64_t open_ = 0;
};

}  // namespace tarnwick::search::detail
