// The index's word tokenizer against unicode61 itself: for texts that put
// words, separators and other characters at every place of the tokenizer's
// blocks of bytes (and bytes that are no UTF-8, NULs, words longer than FTS5
// keeps), the words and byte ranges must be those SQLite's own unicode61,
// with the index's options, gives the whole text in one call.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "detail/plain_letters.h"
#include "detail/tokenizer.h"

namespace tarnwick::search {
namespace {

using detail::max_token_bytes;
using Word = std::tuple<std::string, std::size_t, std::size_t>;

// unicode61 with remove_diacritics 2, reached through FTS5 on a connection
// of its own.
class Unicode61 {
 public:
  Unicode61() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT fts5(?1)", -1, &statement, nullptr), SQLITE_OK);
    fts5_api* api = nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    EXPECT_NE(api, nullptr);
    void* context = nullptr;
    EXPECT_EQ(api->xFindTokenizer(api, "unicode61", &context, &methods_), SQLITE_OK);
    const char* options[] = {"remove_diacritics", "2"};
    EXPECT_EQ(methods_.xCreate(context, options, 2, &tokenizer_), SQLITE_OK);
  }
  ~Unicode61() {
    methods_.xDelete(tokenizer_);
    sqlite3_close(db_);
  }

  std::vector<Word> words(const std::string& text) {
    std::vector<Word> out;
    methods_.xTokenize(tokenizer_, &out, FTS5_TOKENIZE_DOCUMENT, text.data(),
                       static_cast<int>(text.size()),
                       [](void* context, int, const char* word, int size, int start, int end) {
                         auto& out = *static_cast<std::vector<Word>*>(context);
                         const auto kept = std::min<std::size_t>(size, max_token_bytes);
                         out.emplace_back(std::string(word, kept), start, end);
                         return SQLITE_OK;
                       });
    return out;
  }

  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  fts5_tokenizer methods_{};
  Fts5Tokenizer* tokenizer_ = nullptr;
};

class SearchTokenizer : public ::testing::Test {
 protected:
  SearchTokenizer() {
    auto database = Database::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    EXPECT_TRUE(database);
    database_.emplace(std::move(*database));
    auto tokenizer = detail::Tokenizer::create(*database_);
    EXPECT_TRUE(tokenizer);
    tokenizer_.emplace(std::move(*tokenizer));
  }

  std::vector<Word> ours(const std::string& text) {
    std::vector<Word> out;
    auto done = tokenizer_->tokenize(
        text, false, [&](std::string_view word, std::size_t start, std::size_t end) {
          out.emplace_back(std::string(word), start, end);
        });
    EXPECT_TRUE(done);
    return out;
  }

  void expect_same(const std::string& text, const std::string& name) {
    const auto theirs = unicode61_.words(text);
    const auto mine = ours(text);
    ASSERT_EQ(mine.size(), theirs.size()) << name;
    for (std::size_t i = 0; i < theirs.size(); ++i)
      EXPECT_EQ(mine[i], theirs[i]) << name << ", word " << i;
  }

  Unicode61 unicode61_;
  std::optional<Database> database_;
  std::optional<detail::Tokenizer> tokenizer_;
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST_F(SearchTokenizer, WordsAreThoseOfUnicode61) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"separators alone", " ,.;\n\t"},
      {"one word", "Plan"},
      {"words and separators", "  The plan, THE Plan.  x1 2024 a_b o'clock 3.14 $5 "},
      {"a word ending the first block", repeated("x", 63) + " next"},
      {"a word filling the first block", repeated("y", 64) + " next"},
      {"a word crossing into the second block", repeated(" ", 60) + "crossing words"},
      {"a word from the last byte of a block", repeated(" ", 63) + "ab"},
      {"a word from the first byte of a block", repeated(" ", 64) + "ab"},
      {"a word through several blocks", repeated("Ab", 150) + " end"},
      {"accents", "Café crème naïve-ly façade São ÄRGER über"},
      {"an accent split by a block's end", repeated("z", 63) + "é" + "te tail"},
      {"an accent at a block's start", repeated(" ", 64) + "école"},
      {"an accent before a block's end, the word going on",
       repeated("z", 60) + "é" + repeated("z", 10) + " next"},
      {"an ideograph before a block's end, the word going on",
       repeated("z", 58) + "東" + repeated("Q", 70) + " next"},
      {"marks after a letter", "e\u0301te cafe\u0301s"},
      {"a mark opening a word", "\u0301abc \u0301 x"},
      {"ideographs and kana", "東京タワーの旅行。日本語です。笔记本"},
      {"ideographs across a block's end", repeated("a", 62) + "東京。会議"},
      {"emoji", "😀ok ok😀 😀"},
      {"ligatures and numbers", "\uFB01ne \u216B \u00BD \u01C5emal"},
      {"capitals with other foldings", "İstanbul ΣΟΦΙΑ Straße"},
      {"bytes that are no UTF-8",
       "\xFF\xFE"
       "bad \x80"
       "abc ab\xC3"},
      {"a lead byte at the end", repeated("w", 63) + "\xC3"},
      {"a NUL inside", std::string("before\0after plan", 17)},
      {"a word longer than FTS5 keeps", "short " + repeated("Long", 9000) + " short"},
      {"another word longer than FTS5 keeps", repeated("é", 17000) + " é"},
  };
  for (const auto& [name, text] : cases)
    expect_same(text, name);
}

TEST_F(SearchTokenizer, RandomTextsAreTokenizedAsUnicode61Does) {
  const std::vector<std::string> pieces = {
      "a",  "Z",      "plan",   "Note",   "x1",   "2024",   " ",      "  ",
      "\n", ",",      ".",      ": ",     "-",    "'",      "_",      "é",
      "É",  "ï",      "ß",      "ø",      "東",   "京",     "。",     "の",
      "😀",  "\u0301", "\u00A0", "\u2028", "\xFF", "\x80",   "\xC3",   "\xE3\x81",
      "\0", "\u00BD", "\u216B", "İ",      "Σ",    "\uFB01", "\u3000", "ǅ"};
  // Half the texts with long words: a separator only once in 30 pieces.
  const std::vector<std::string> letters = {"a", "Z", "plan", "x1", "é", "東", "😀", "\u0301"};
  std::mt19937 random(20240611);
  for (int t = 0; t < 4000; ++t) {
    std::string text;
    const bool long_words = t % 2 == 1;
    const std::size_t count = random() % (long_words ? 300 : 120);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& piece = long_words && random() % 30 != 0
                                     ? letters[random() % letters.size()]
                                     : pieces[random() % pieces.size()];
      text += piece.empty() ? std::string(1, '\0') : piece;
    }
    expect_same(text, "random text " + std::to_string(t));
  }
}

// The bits of a block of bytes as the processor's vector instructions make
// them, where it has them, and a byte at a time: every byte value at every
// place of a block, and blocks of every size.
TEST(SearchTokenizerBlocks, VectorAndBytewiseBitsAgree) {
  using detail::Tokenizer;
  const auto expect_same = [](const std::vector<unsigned char>& bytes, const std::string& name) {
    const auto fast = Tokenizer::classify(bytes.data(), bytes.size());
    const auto each = Tokenizer::classify_each(bytes.data(), bytes.size());
    EXPECT_EQ(fast.word, each.word) << name;
    EXPECT_EQ(fast.other, each.other) << name;
  };
  for (std::size_t place = 0; place < Tokenizer::block_bytes; ++place) {
    for (int value = 0; value < 256; ++value) {
      std::vector<unsigned char> bytes(Tokenizer::block_bytes, 'a');
      for (std::size_t i = 0; i < bytes.size(); i += 3)
        bytes[i] = ' ';
      bytes[place] = static_cast<unsigned char>(value);
      expect_same(bytes, "byte " + std::to_string(value) + " at " + std::to_string(place));
    }
  }
  std::mt19937 random(7);
  for (std::size_t size = 0; size <= Tokenizer::block_bytes; ++size) {
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes)
      byte = static_cast<unsigned char>(random());
    expect_same(bytes, "random block of " + std::to_string(size));
  }
  // Bits past the size are clear.
  const std::vector<unsigned char> letters(Tokenizer::block_bytes, 'q');
  EXPECT_EQ(Tokenizer::classify(letters.data(), 5).word, 0x1Fu);
}

// The plain characters, whose words the snippets take without unicode61,
// against unicode61 for every character of the Basic Multilingual Plane: a
// letter between two ASCII letters leaves them one word, folded to one
// character of the sizes told (the same character where it is of three
// bytes); a separator splits them; every other character is none of them.
TEST(SearchPlainCharacters, AreWhatUnicode61MakesOfThem) {
  Unicode61 unicode61;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    std::string character;
    if (c < 0x800) {
      character = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      character = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (c & 0x3F))};
    }
    const auto plain = detail::plain_char(reinterpret_cast<const unsigned char*>(character.data()),
                                          character.size());
    if (!plain)
      continue;
    SCOPED_TRACE("U+" + std::to_string(static_cast<std::uint32_t>(c)));
    ASSERT_EQ(plain->bytes, character.size());
    const std::string text = "x" + character + "y";
    const auto words = unicode61.words(text);
    if (plain->separator) {
      ASSERT_EQ(words, (std::vector<Word>{{"x", 0, 1}, {"y", text.size() - 1, text.size()}}));
      continue;
    }
    ASSERT_EQ(words.size(), 1u);
    const auto& [word, start, end] = words.front();
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, text.size());
    ASSERT_GE(word.size(), 2u + plain->shortest);
    ASSERT_LE(word.size(), 2u + plain->longest);
    ASSERT_EQ(word.front(), 'x');
    ASSERT_EQ(word.back(), 'y');
    if (plain->bytes == 3) {
      EXPECT_EQ(word, text);
    }
  }
}

}  // namespace
}  // namespace tarnwick::search
