// Folding, trimming and snippets against hand-made expectations.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "tarnwick/search/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::text {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

TEST(SearchFold, Cases) {
  struct Case {
    const char* what;
    std::string input, folded;
  };
  const Case cases[] = {
      {"ASCII", "Hello World 42", "hello world 42"},
      {"umlaut", "Ärger", "arger"},
      {"dotted capital I", "İstanbul", "istanbul"},
      {"two marks in one decomposition", "\u01D5", "u"},
      {"capital sigma is never final", "ΟΔΟΣ", "οδοσ"},
      {"Greek tonos", "Άλφα", "αλφα"},
      {"Cyrillic breve", "Йод", "иод"},
      {"ligature is not decomposed", "\uFB01x", "\uFB01x"},
      {"full-width letters only lose case", "\uFF21\uFF22", "\uFF41\uFF42"},
      {"Devanagari keeps its vowel sign", "\u0915\u093F", "\u0915\u093F"},
      {"Hangul with final", "\uD55C", "\u1112\u1161\u11AB"},
      {"Hangul without final", "\uAC00", "\u1100\u1161"},
      {"mark at the start stays", "\u0301a", "\u0301a"},
      {"mark after a digit stays", "1\u0301", "1\u0301"},
      {"decomposed accent after a letter goes", "e\u0301te\u0301", "ete"},
      {"CJK unchanged", "東京タワー", "東京タワー"},
      {"invalid byte becomes U+FFFD",
       std::string("a\xFF"
                   "b"),
       "a\uFFFDb"},
      {"empty", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fold(c.input), c.folded) << c.what;
}

// The folding takes the full, context-free lower-case mapping of each
// character; check that against ICU's string lower-casing in the root locale
// for every code point.
TEST(SearchFold, LowerCaseMatchesFullMappingEverywhere) {
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(lowered, 8, source, length, "", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const bool simple = n == length && u_tolower(c) == [&] {
      UChar32 first;
      int32_t i = 0;
      U16_NEXT(lowered, i, n, first);
      return first;
    }();
    if (!simple) {
      EXPECT_EQ(c, 0x0130) << "code point " << c << " has a multi-character lower case";
    }
  }
}

// Ideographs of the main blocks are searched for in texts as they stand,
// which holds while no character but themselves and the compatibility
// ideographs folds to one: every character's folded form, against the
// ranges the search treats as compatibility ideographs.
TEST(SearchFold, OnlyCompatibilityIdeographsFoldToMainIdeographs) {
  const auto is_main = [](char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF);
  };
  const auto is_compatibility = [](char32_t c) {
    return (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
  };
  std::size_t compatibility = 0;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    std::string text;
    utf8::append(text, c);
    const std::string folded = fold(text);
    bool yields_main = false;
    for (std::size_t offset = 0; offset < folded.size();)
      yields_main = yields_main || is_main(utf8::next_char(folded, offset));
    if (is_main(c)) {
      ASSERT_EQ(folded, text) << std::hex << static_cast<std::uint32_t>(c);
    } else if (yields_main) {
      ASSERT_TRUE(is_compatibility(c)) << std::hex << static_cast<std::uint32_t>(c);
      ++compatibility;
    }
  }
  EXPECT_GT(compatibility, 800u) << "the compatibility ideographs decompose";
}

// Ideographs found in texts as they stand: where the text holds them, where
// it does not, and where a compatibility ideograph (U+F900 folds to U+8C48,
// U+2F800 to U+4E3D) before the match's end leaves it to the folded text.
TEST(SearchText, FindMainIdeographs) {
  EXPECT_TRUE(is_main_ideographs("\u6771\u4eac\u3400\u9fff"));
  for (const char* other : {"", "\u6771a", "\u30bf", "\u4dc0", "\uf900", "\xe6\x9d"})
    EXPECT_FALSE(is_main_ideographs(other)) << other;

  const std::string_view needle = "\u6771\u4eac";
  struct Case {
    std::string text;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"ab \u6771\u4eac", 3},
      {"\u3067\u3059\u6771\u4eac\u6771\u4eac", 6},
      {"\u6771 \u4eac", std::string_view::npos},
      {"\u6771\u4eac \uf900", 0},
      {"\uf900 \u6771\u4eac", std::nullopt},
      {"x\U0002f800", std::nullopt},
      {"\uff0c\u6771\u4eac", 3},
      {"\u8c48 only", std::string_view::npos},
      {std::string("\xef") + "\u6771\u4eac", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_main_ideographs(c.text, needle), c.found) << c.text;
  EXPECT_EQ(find_main_ideographs("a\uf900", "\u8c48"), std::nullopt)
      << "only the folded text finds the ideograph the compatibility one folds to";
}

// ASCII found in texts as they stand, capitals matching: where the text is
// ASCII as far as the match and the byte after it, and where only the folded
// text tells, because a character before the match may fold to ASCII (U+212A
// to "k", "é" to "e") or a mark right after it, dropped, belongs to it. The
// long texts put the match past the first sixteen places, searched at once.
TEST(SearchText, FindAscii) {
  const std::string filler(40, 'x');
  struct Case {
    const char* what;
    std::string text, needle;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {"as it stands", "a terseas note", "terseas", 2},
      {"capitals", "A TerSEAS note", "terseas", 2},
      {"the first of two", filler + " Foo foo", "foo", 41},
      {"at the start", "terseas and on", "terseas", 0},
      {"at the end", filler + " terseas", "terseas", 41},
      {"a whole text", "terseas", "terseas", 0},
      {"other bytes exactly", "foo-bar foo_bar", "foo_bar", 8},
      {"@ is no capital of `", "a@b a`b", "a`b", 4},
      {"NUL bytes", std::string("a\0b\0c", 5), std::string("\0c", 2), 3},
      {"beyond ASCII further on", filler + " terseas, caf\u00e9", "terseas", 41},
      {"beyond ASCII in the same sixteen bytes", filler + "terseas \u00e9" + filler, "terseas", 40},
      {"accent before", "Caf\u00e9 terseas", "terseas", std::nullopt},
      {"accent before, far", "\u00e9" + filler + filler + " terseas", "terseas", std::nullopt},
      {"accent before in the same sixteen bytes", filler + "\u00e9 terseas" + filler, "terseas",
       std::nullopt},
      {"Kelvin sign before", "\u212Aelvin or kelvin", "kelvin", std::nullopt},
      {"broken UTF-8 before", "\xff terseas", "terseas", std::nullopt},
      {"mark right after", filler + " cafe\u0301 and more", "cafe", std::nullopt},
      {"mark right after, short", "cafe\u0301", "cafe", std::nullopt},
      {"absent from ASCII", filler + filler, "terseas", std::string_view::npos},
      {"absent beside an accent", filler + " caf\u00e9 " + filler, "terseas", std::nullopt},
      {"absent, an accent in the last bytes", "Caf\u00e9", "cafe", std::nullopt},
      {"needle longer than the text", "tea", "terseas", std::string_view::npos},
      {"needle longer than the text beyond ASCII", "\u212A", "kk", std::nullopt},
      {"empty needle", "\u00e9", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_ascii(c.text, c.needle), c.found) << c.what;
}

// Where find_ascii tells a match, it is the folded text's first one, with
// the snippet that the folded text gives, and where it tells none the folded
// text holds none; in texts of ASCII alone it always tells. Texts of ASCII
// and of characters that fold to ASCII or to nothing, short and long, with
// needles cut from their folded forms, some with a byte more.
TEST(SearchText, FindAsciiAgreesWithTheFoldedText) {
  const std::vector<std::string> pieces = {
      "ab", "AB", "a",      "b",       "K",      " ",      "_",
      "@",  "`",  "\u00e9", "e\u0301", "\u212A", "\u0130", std::string("\xff")};
  std::mt19937 engine(17);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int i = static_cast<int>(engine() % (round % 2 ? 12 : 80)); i > 0; --i)
      text += pieces[engine() % (round % 3 ? 9 : pieces.size())];
    const std::string folded = fold(text);
    std::string needle =
        folded.substr(folded.empty() ? 0 : engine() % folded.size(), 1 + engine() % 6);
    while (ascii_run_end(needle, 0) != needle.size())
      needle.pop_back();
    // One in four a byte more in front, which the text mostly does not hold.
    if (engine() % 4 == 0)
      needle.insert(needle.begin(), "ab_`"[engine() % 4]);
    if (needle.empty())
      continue;
    const auto found = find_ascii(text, needle);
    if (!found) {
      ASSERT_NE(ascii_run_end(text, 0), text.size()) << "round " << round << ": [" << text << "]";
      continue;
    }
    ASSERT_EQ(*found, folded.find(needle)) << "round " << round << ": [" << text << "]";
    if (*found != std::string_view::npos)
      ASSERT_EQ(snippet_in_body(text, *found, *found + needle.size()), snippet_around(text, needle))
          << "round " << round << ": [" << text << "]";
  }
}

// Ideographs of the two main blocks fold without a lookup; ICU must agree
// that each has no lower case, no canonical decomposition and is no mark.
TEST(SearchFold, MainIdeographBlocksAreTheirOwnFoldAsICUHasThem) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (const auto& [first, last] : {std::pair{0x3400, 0x4DBF}, std::pair{0x4E00, 0x9FFF}}) {
    for (UChar32 c = first; c <= last; ++c) {
      UChar decomposed[8];
      status = U_ZERO_ERROR;
      ASSERT_LT(unorm2_getDecomposition(nfd, c, decomposed, 8, &status), 0) << c;
      ASSERT_EQ(u_tolower(c), c) << c;
      ASSERT_EQ(U_GET_GC_MASK(c) & U_GC_M_MASK, 0u) << c;
    }
  }
  EXPECT_EQ(fold("\u3400\u4E00\u9FFF\u0301"), "\u3400\u4E00\u9FFF\u0301")
      << "a mark after an ideograph stays";
}

TEST(SearchText, TrimTakesUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\u3000plan x\u00A0\n"), "plan x");
  EXPECT_EQ(trim("\u2003"), "");
  EXPECT_EQ(trim("a"), "a");
}

TEST(SearchText, Leading) {
  const std::string exact = repeat("é", 160);
  EXPECT_EQ(leading(exact), exact);
  EXPECT_EQ(leading(exact + "x"), exact + "\u2026");
  EXPECT_EQ(leading("  two\nlines  "), "  two\nlines  ");
}

TEST(SearchText, Snippets) {
  struct Case {
    const char* what;
    std::string body, needle, snippet;
  };
  const std::string before60 = repeat("b", 60);
  const std::string after90 = repeat("a", 90);
  const Case cases[] = {
      {"keeps the body's case and accents", "Ein Café am See", "cafe",
       "Ein <mark>Café</mark> am See"},
      {"no match gives the opening", "nothing here", "zz", "nothing here"},
      {"empty needle gives the opening", "body", "", "body"},
      {"exactly 60 before and 90 after", before60 + "X" + after90, "x",
       before60 + "<mark>X</mark>" + after90},
      {"61 before and 91 after", "c" + before60 + "X" + after90 + "d", "x",
       "\u2026" + before60 + "<mark>X</mark>" + after90 + "\u2026"},
      {"dropped mark after the match is marked too", "cafe\u0301!", "cafe",
       "<mark>cafe\u0301</mark>!"},
      {"match at the very end", "the end", "end", "the <mark>end</mark>"},
      {"Hangul jamo inside one syllable mark the syllable", "가나", "\u1161", "<mark>가</mark>나"},
      {"line breaks remain", "one\ntwo plan\nthree", "plan", "one\ntwo <mark>plan</mark>\nthree"},
      {"characters before counted as characters", repeat("ü", 61) + "x", "x",
       "\u2026" + repeat("ü", 60) + "<mark>x</mark>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(snippet_around(c.body, c.needle), c.snippet) << c.what;
}

std::string fold_one_by_one(std::string_view text) {
  std::string out;
  bool drop_marks = false;
  for (std::size_t offset = 0; offset < text.size();)
    fold_char(utf8::next_char(text, offset), out, drop_marks);
  return out;
}

// The folding of a text, which takes runs of ASCII at once and the other
// characters from a table, against folding it one character at a time, for
// every character after a letter, after a digit and before a mark.
TEST(SearchFold, WholeTextsFoldAsCharacterByCharacter) {
  for (char32_t c = 1; c <= 0x10FFFF; c += (c < 0x30000 ? 1 : 97)) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    std::string text = "Ab";
    utf8::append(text, c);
    text += "\u0301x1";
    utf8::append(text, c);
    text += "\u0308";
    ASSERT_EQ(fold(text), fold_one_by_one(text)) << "code point " << static_cast<std::uint32_t>(c);
  }
}

// Runs of ASCII of every length up to a few blocks of sixteen bytes, of
// every ASCII byte (the capitals and the bytes beside them among them),
// ending at the text's end or before a character beyond ASCII and a mark.
TEST(SearchFold, LongAsciiRunsFoldAsCharacterByCharacter) {
  for (std::size_t length = 0; length <= 70; ++length) {
    for (std::size_t first = 1; first < 128; first += 9) {
      std::string run;
      for (std::size_t i = 0; i < length; ++i)
        run += static_cast<char>(1 + (first + i * 5) % 127);
      for (const std::string& text : {run, run + "\u00c9\u0301" + run}) {
        ASSERT_EQ(fold(text), fold_one_by_one(text)) << "length " << length << " from " << first;
      }
    }
  }
}

// A text folded in two pieces, cut before any of its ASCII characters, folds
// as it does whole: marks after the cut follow the state the first piece left
// (dropped after a letter that strips them), and bytes that are no UTF-8 end
// their piece as they end the text.
TEST(SearchFold, TextsFoldInPiecesAsWhole) {
  const std::vector<std::string> texts = {
      "Caf\u00e9 x\u0301 e\u0301e\u0301 e",
      "\u6771\u4eac x \u304c\u0301a",
      std::string("ab\xE4"
                  "a\xF0\x9F"
                  "b\xFF"
                  "c"),
      "\u0130stanbul \u03a3\u039f\u03a6 a\u0308\u0308b",
      "\u0915\u093f x \uac00\u0301 1\u0301 A",
  };
  for (const std::string& text : texts) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      if (cut < text.size() && static_cast<unsigned char>(text[cut]) >= 0x80)
        continue;
      std::string folded;
      bool drop_marks = false;
      fold_append(std::string_view(text).substr(0, cut), folded, drop_marks);
      fold_append(std::string_view(text).substr(cut), folded, drop_marks);
      EXPECT_EQ(folded, fold(text)) << "[" << text << "] cut at " << cut;
    }
  }
}

// The byte search against std::string_view::find: needles taken from the
// text and altered at their first or last byte, at every place including the
// text's last bytes, in texts short and long of few letters, ideographs and
// NULs.
TEST(SearchText, FindBytesFindsTheFirstOccurrence) {
  const std::vector<std::string> pieces = {
      "ab", "a", "b", "\u6771", "\u4eac", " ", std::string(1, '\0')};
  std::mt19937 engine(11);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (int i = static_cast<int>(engine() % (round % 2 ? 12 : 60)); i > 0; --i)
      text += pieces[engine() % pieces.size()];
    std::string needle = text.substr(text.empty() ? 0 : engine() % text.size(), 1 + engine() % 7);
    switch (engine() % 4) {
      case 0:
        if (!needle.empty())
          needle.front() = 'b';
        break;
      case 1:
        if (!needle.empty())
          needle.back() = 'a';
        break;
      case 2:
        needle = pieces[engine() % pieces.size()] + needle;
        break;
      default:
        break;
    }
    ASSERT_EQ(find_bytes(text, needle), std::string_view(text).find(needle))
        << "round " << round << ": [" << text << "] [" << needle << "]";
  }
}

// Snippets against the way the rule reads: fold the body once, remembering
// for every folded byte the character it came from.
std::string snippet_by_origins(std::string_view body, std::string_view needle) {
  std::string folded;
  std::vector<std::size_t> origin, starts;
  bool drop_marks = false;
  for (std::size_t offset = 0; offset < body.size();) {
    starts.push_back(offset);
    const std::size_t at = offset;
    fold_char(utf8::next_char(body, offset), folded, drop_marks);
    origin.resize(folded.size(), at);
  }
  const std::size_t found = needle.empty() ? std::string::npos : folded.find(needle);
  if (found == std::string::npos)
    return leading(body);
  const std::size_t start = origin[found], last = origin[found + needle.size() - 1];
  std::size_t end = body.size();
  for (std::size_t i = found + needle.size(); i < origin.size(); ++i) {
    if (origin[i] > last) {
      end = origin[i];
      break;
    }
  }
  std::size_t index = 0;
  while (starts[index] < start)
    ++index;
  const std::size_t first = index > 60 ? index - 60 : 0;
  std::size_t after = end;
  for (int count = 0; count < 90 && after < body.size(); ++count)
    utf8::next_char(body, after);
  std::string out = first > 0 ? "\u2026" : "";
  out += std::string(body.substr(starts[first], start - starts[first])) + "<mark>" +
         std::string(body.substr(start, end - start)) + "</mark>" +
         std::string(body.substr(end, after - end));
  return after < body.size() ? out + "\u2026" : out;
}

// The snippet as the scan makes it: the body folded a piece at a time, each
// piece ending before an ASCII character at a random place, with a map of
// where its bytes come from, until the needle is found in what is folded;
// nullopt when the body does not hold it.
std::optional<std::string> snippet_by_map(std::string_view body, std::string_view needle,
                                          std::mt19937& engine) {
  if (needle.empty())
    return std::nullopt;
  std::string folded;
  FoldMap map;
  bool drop_marks = false;
  for (std::size_t read = 0; read < body.size();) {
    std::size_t end = std::min(body.size(), read + 1 + engine() % 24);
    while (end < body.size() && static_cast<unsigned char>(body[end]) >= 0x80)
      ++end;
    fold_append(body.substr(read, end - read), folded, drop_marks, map, read);
    read = end;
    if (const std::size_t found = find_bytes(folded, needle); found != std::string::npos)
      return snippet_at(body, found, needle.size(), map);
  }
  return std::nullopt;
}

// Bodies of up to `most_pieces` random pieces, each with a needle cut from
// its folded text (none where it is empty, and in one round of eight when
// `some_empty_needles`): the snippet around the needle against the one made
// by each byte's origin.
struct RandomSnippets {
  unsigned seed;
  unsigned most_pieces;
  unsigned longest_needle;
  bool some_empty_needles;
};
void expect_random_snippets_by_origins(const std::vector<std::string>& pieces,
                                       const RandomSnippets& rounds) {
  std::mt19937 engine(rounds.seed);
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    for (int i = static_cast<int>(engine() % rounds.most_pieces); i > 0; --i)
      body += pieces[engine() % pieces.size()];
    const std::string folded = fold(body);
    std::string needle;
    if (!folded.empty() && (!rounds.some_empty_needles || engine() % 8 != 0)) {
      const std::size_t at = engine() % folded.size();
      needle = folded.substr(at, 1 + engine() % rounds.longest_needle);
      // A needle is folded text: whole characters.
      while (!needle.empty() && !utf8::is_valid(needle))
        needle.pop_back();
    }
    const std::string expected = snippet_by_origins(body, needle);
    ASSERT_EQ(snippet_around(body, needle), expected)
        << "round " << round << ", needle [" << needle << "]";
    if (const auto mapped = snippet_by_map(body, needle, engine))
      ASSERT_EQ(*mapped, expected)
          << "by the map, round " << round << ", needle [" << needle << "]";
  }
}

TEST(SearchText, SnippetsOfRandomTextsAsByTheirOrigins) {
  const std::vector<std::string> pieces = {"plan ",
                                           "Café ",
                                           "e\u0301",
                                           "\u0301",
                                           "1\u0301",
                                           "東京",
                                           "가나",
                                           " ",
                                           "\n",
                                           "İ",
                                           "ß",
                                           "ΟΔΟΣ ",
                                           std::string("\xFF"),
                                           "x",
                                           "longerword ",
                                           "\u0915\u093F"};
  expect_random_snippets_by_origins(
      pieces, {.seed = 7, .most_pieces = 80, .longest_needle = 6, .some_empty_needles = true});
}

// The same where most of the body is characters that fold to themselves,
// which the snippet passes over a run at a time: kana, ideographs (of the
// main blocks and beyond them), lower-case Greek and Cyrillic, with marks
// after them that stay or go, characters that change (a voiced kana that
// decomposes, capitals, accented Latin), a cut sequence and ASCII between.
TEST(SearchText, SnippetsOfTextsThatFoldToThemselvesAsByTheirOrigins) {
  const std::vector<std::string> pieces = {"タワー",    "です", "ました", "日本語",
                                           "㐀䷀鿿", "ア゙",   "οδος́",   "привет",
                                           "äñ",        "ΑД",   "。",     std::string("æ"),
                                           "ab ",       " ",    "··"};
  expect_random_snippets_by_origins(
      pieces, {.seed = 13, .most_pieces = 60, .longest_needle = 9, .some_empty_needles = false});
}

// The same where bytes that are no UTF-8 stand near the matches: a lone
// continuation byte, a cut sequence, a lead byte with nothing after it,
// which the snippet counts as characters of their own.
TEST(SearchText, SnippetsOfTextsWithBrokenUtf8AsByTheirOrigins) {
  const std::vector<std::string> pieces = {std::string("\x80"),
                                           std::string("\xE6\x9D"),
                                           std::string("\xC3"),
                                           std::string("\xF0\x9F\x98"),
                                           "caf\u00e9 ",
                                           "ab ",
                                           "\u6771\u4eac",
                                           "e\u0301",
                                           "\u3067\u3059",
                                           " ",
                                           "x"};
  expect_random_snippets_by_origins(
      pieces, {.seed = 29, .most_pieces = 90, .longest_needle = 5, .some_empty_needles = false});
}

}  // namespace
}  // namespace tarnwick::search::text
