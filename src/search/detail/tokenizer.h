// The word tokenizer of the index, as FTS5 itself runs it: SQLite's unicode61
// with diacritics removed, reached through FTS5's own C interface (nothing is
// registered). The words it yields are the words the index holds, byte for
// byte, so the term statistics and snippets made here agree with FTS5's.
#pragma once

#include <sqlite3.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "detail/database.h"
#include "tarnwick/errors/try.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// FTS5 keeps at most this many bytes of a token; longer ones are cut, when
// written and when searched for alike.
inline constexpr std::size_t max_token_bytes = 32768;

class Tokenizer {
 public:
  // The tokenizer of `database`'s FTS5 module, with the index's options.
  static std::expected<Tokenizer, SearchError> create(Database& database);

  Tokenizer(Tokenizer&& other) noexcept;
  Tokenizer& operator=(Tokenizer&& other) noexcept;
  ~Tokenizer();

  // Calls `token(word, start, end)` for each token of `text` in order: the
  // folded word (cut to max_token_bytes) and its byte range in `text`.
  // `query` tokenizes a search text (which unicode61 does alike). Fails only
  // when the tokenizer cannot allocate.
  template <class Token>
  std::expected<void, SearchError> tokenize(std::string_view text, bool query,
                                            Token&& token) const {
    char lowered[256];
    return tokenize_runs(
        text, query,
        [&](std::size_t start, std::size_t end) {
          if (end - start <= sizeof lowered) {
            for (std::size_t i = start; i < end; ++i)
              lowered[i - start] = ascii_lower(text[i]);
            token(std::string_view(lowered, end - start), start, end);
            return;
          }
          std::string longer(text.substr(start, std::min(end - start, max_token_bytes)));
          for (char& c : longer)
            c = ascii_lower(c);
          token(std::string_view(longer), start, end);
        },
        token);
  }

  // The same tokens, but those of ASCII letters and digits alone come as
  // `ascii(start, end)`, their byte range: their folded word is those bytes
  // in lower case (ascii_lower), cut to max_token_bytes.
  //
  // To unicode61 an ASCII letter or digit is always part of a word, any
  // other ASCII character always ends one, and it lower-cases ASCII letters.
  // So a text falls into runs between ASCII separators; a run of ASCII alone
  // is one word, told here, and only runs with other characters go to
  // unicode61, which starts each afresh as it would after the separator.
  template <class Ascii, class Token>
  std::expected<void, SearchError> tokenize_runs(std::string_view text, bool query, Ascii&& ascii,
                                                 Token&& token) const {
    return for_each_run(
        text,
        [&](std::size_t start, std::size_t end, bool other) -> std::expected<void, SearchError> {
          if (!other) {
            ascii(start, end);
            return {};
          }
          return tokenize_run(text.substr(start, end - start), query, start, token);
        });
  }

  // Calls `token(word, start, end)` for each token unicode61 finds in
  // `text`, a run between ASCII separators that begins `base` bytes into the
  // text it was found in, as tokenize() does: byte ranges in that text.
  template <class Token>
  std::expected<void, SearchError> tokenize_run(std::string_view text, bool query, std::size_t base,
                                                Token&& token) const {
    using Emit = std::remove_reference_t<Token>;
    auto callback = [](void* context, int, const char* word, int size, int start, int end) {
      auto& [emit, offset] = *static_cast<std::pair<Emit*, std::size_t>*>(context);
      const std::size_t kept =
          std::min<std::size_t>(static_cast<std::size_t>(size), max_token_bytes);
      (*emit)(std::string_view(word, kept), offset + static_cast<std::size_t>(start),
              offset + static_cast<std::size_t>(end));
      return SQLITE_OK;
    };
    std::pair<Emit*, std::size_t> context{&token, base};
    return run(text, query, &context, callback);
  }

  // Calls `found(start, end, other)` for each run of `text` between ASCII
  // separators, in order: its byte range, and whether it holds a byte of
  // another character than ASCII. Stops at the first failure `found` gives.
  template <class Found>
  static std::expected<void, SearchError> for_each_run(std::string_view text, Found&& found) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // The text in blocks of 64 bytes, a bit for each byte; a run is open
    // from `start` on while `open`, `other` once it holds a byte of another
    // character than ASCII.
    std::size_t start = 0;
    bool open = false, other = false;
    for (std::size_t base = 0; base < size; base += block_bytes) {
      const Block block = classify(bytes + base, std::min(block_bytes, size - base));
      // Bit i: the byte at i begins or ends a run (the first byte after it).
      std::uint64_t edges = block.word ^ (block.word << 1 | (open ? 1u : 0u));
      std::uint64_t from = 0;  // the bits of the open run's bytes in this block
      if (open)
        from = ~std::uint64_t{0};
      while (edges != 0) {
        const int at = std::countr_zero(edges);
        edges &= edges - 1;
        const std::uint64_t below = (std::uint64_t{1} << at) - 1;
        if (!open) {
          start = base + static_cast<std::size_t>(at);
          open = true;
          other = false;
          from = ~below;
        } else {
          other = other || (block.other & from & below) != 0;
          open = false;
          TARNWICK_TRY(found(start, base + static_cast<std::size_t>(at), other));
        }
      }
      if (open)
        other = other || (block.other & from) != 0;
    }
    if (open)
      TARNWICK_TRY(found(start, size, other));
    return {};
  }

  // An ASCII letter or digit as unicode61 folds it.
  static char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }

  // The bytes of `size` (at most block_bytes) from `bytes` as bits, the
  // first byte the lowest: those of a word (an ASCII letter or digit, or a
  // byte of another character), and those of another character than ASCII.
  // Bits past `size` are clear.
  static constexpr std::size_t block_bytes = 64;
  struct Block {
    std::uint64_t word = 0, other = 0;
  };
  static Block classify(const unsigned char* bytes, std::size_t size) {
#if defined(__SSE2__)
    Block block;
    alignas(16) unsigned char padded[block_bytes];
    if (size < block_bytes) {
      std::fill(std::begin(padded), std::end(padded), 0);
      std::copy(bytes, bytes + size, padded);
      bytes = padded;
    }
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    for (std::size_t i = 0; i < block_bytes; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      // Unsigned v - '0' < 10 and (v | 0x20) - 'a' < 26, as signed compares.
      const __m128i digit = _mm_cmplt_epi8(_mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8('0')), flip),
                                           _mm_set1_epi8(static_cast<char>(10 ^ 0x80)));
      const __m128i letter = _mm_cmplt_epi8(
          _mm_xor_si128(_mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a')),
                        flip),
          _mm_set1_epi8(static_cast<char>(26 ^ 0x80)));
      const auto word = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(digit, letter), v)));
      const auto other = static_cast<std::uint32_t>(_mm_movemask_epi8(v));
      block.word |= std::uint64_t{word} << i;
      block.other |= std::uint64_t{other} << i;
    }
    return block;
#else
    return classify_each(bytes, size);
#endif
  }
  // The same, a byte at a time.
  static Block classify_each(const unsigned char* bytes, std::size_t size) {
    Block block;
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned char b = bytes[i];
      const bool digit = b >= '0' && b <= '9';
      const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
      block.word |= std::uint64_t{digit || letter || b >= 0x80} << i;
      block.other |= std::uint64_t{b >= 0x80} << i;
    }
    return block;
  }

 private:
  using Callback = int (*)(void*, int, const char*, int, int, int);
  Tokenizer(fts5_tokenizer methods, Fts5Tokenizer* instance)
      : methods_(methods), instance_(instance) {}
  std::expected<void, SearchError> run(std::string_view text, bool query, void* context,
                                       Callback callback) const;

  fts5_tokenizer methods_{};
  Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace tarnwick::search::detail
