// The word tokenizer of the index, as FTS5 itself runs it: SQLite's unicode61
// with diacritics removed, reached through FTS5's own C interface (nothing is
// registered). The words it yields are the words the index holds, byte for
// byte, so the term statistics and snippets made here agree with FTS5's.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <array>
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
    using Emit = std::remove_reference_t<Token>;
    auto callback = [](void* context, int, const char* word, int size, int start, int end) {
      auto& [emit, base] = *static_cast<std::pair<Emit*, std::size_t>*>(context);
      const std::size_t kept =
          std::min<std::size_t>(static_cast<std::size_t>(size), max_token_bytes);
      (*emit)(std::string_view(word, kept), base + static_cast<std::size_t>(start),
              base + static_cast<std::size_t>(end));
      return SQLITE_OK;
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size;) {
      if (byte_kinds[bytes[at]] == 0) {
        ++at;
        continue;
      }
      // The kinds of the run's bytes together: 1 when all are ASCII.
      std::size_t end = at;
      unsigned kinds = 0;
      for (unsigned kind; end < size && (kind = byte_kinds[bytes[end]]) != 0; ++end)
        kinds |= kind;
      if (kinds == 1) {
        ascii(at, end);
      } else {
        std::pair<Emit*, std::size_t> context{&token, at};
        TARNWICK_TRY(run(text.substr(at, end - at), query, &context, callback));
      }
      at = end;
    }
    return {};
  }

  // An ASCII letter or digit as unicode61 folds it.
  static char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
  }

 private:
  // What a byte is to the words: 0 a separator, 1 an ASCII letter or digit,
  // 2 a byte of another character.
  static constexpr std::array<std::uint8_t, 256> byte_kinds = [] {
    std::array<std::uint8_t, 256> out{};
    for (int b = 0; b < 256; ++b)
      out[b] = b >= 0x80                                                                      ? 2
               : ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) ? 1
                                                                                              : 0;
    return out;
  }();

  using Callback = int (*)(void*, int, const char*, int, int, int);
  Tokenizer(fts5_tokenizer methods, Fts5Tokenizer* instance)
      : methods_(methods), instance_(instance) {}
  std::expected<void, SearchError> run(std::string_view text, bool query, void* context,
                                       Callback callback) const;

  fts5_tokenizer methods_{};
  Fts5Tokenizer* instance_ = nullptr;
};

}  // namespace tarnwick::search::detail
