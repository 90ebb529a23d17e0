// The word tokenizer of the index, as FTS5 itself runs it: SQLite's unicode61
// with diacritics removed, reached through FTS5's own C interface (nothing is
// registered). The words it yields are the words the index holds, byte for
// byte, so the term statistics and snippets made here agree with FTS5's.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string_view>

#include "detail/database.h"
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
    auto callback = [](void* context, int, const char* word, int size, int start, int end) {
      const std::size_t kept =
          std::min<std::size_t>(static_cast<std::size_t>(size), max_token_bytes);
      (*static_cast<Token*>(context))(std::string_view(word, kept), static_cast<std::size_t>(start),
                                      static_cast<std::size_t>(end));
      return SQLITE_OK;
    };
    return run(text, query, &token, callback);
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
