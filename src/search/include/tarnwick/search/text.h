// Text folding for the search scan, and the two snippet builders.
//
// Folding makes texts comparable as plain substrings: every character is
// lower-cased (full, context-free mapping), canonically decomposed (Hangul
// syllables into their jamo), and combining marks that follow a letter of a
// script whose accents are decoration (Latin, Greek, Cyrillic, Hebrew, Arabic
// and their extensions) are dropped. Marks of other scripts, such as the vowel
// signs of Devanagari or Thai, stay. Compatibility forms (ligatures, full-width
// letters) are not decomposed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::search::text {

// Appends the folded form of one character. `drop_marks` carries, from one
// character to the next within one text, whether combining marks that follow
// are dropped; it starts false for every text.
void fold_char(char32_t c, std::string& out, bool& drop_marks);

std::string fold(std::string_view text);
// Appends the folded form of a text that continues one whose state
// `drop_marks` left (false for a text's start). Folding goes character by
// character, so a text folded in pieces that end before an ASCII character
// (or at its end) folds as it does whole.
void fold_append(std::string_view text, std::string& out, bool& drop_marks);

// Where the bytes of a folded text come from. ASCII and the characters that
// fold to themselves fold byte for byte; the map keeps each other character
// (its place and size in the source and in the folded text), so a place in
// the folded text is found in the source without folding it again.
class FoldMap {
 public:
  void clear() { others_.clear(); }
  // Notes a character of `source_size` bytes at `source` that folded to
  // `folded_size` bytes at `folded`; characters come in the order of the text.
  void add(std::size_t source, std::size_t source_size, std::size_t folded,
           std::size_t folded_size) {
    others_.push_back({source, folded, static_cast<std::uint32_t>(source_size),
                       static_cast<std::uint32_t>(folded_size)});
  }
  // The source of the folded bytes [found, found + size), which must be of
  // the text folded so far: from the character whose folded form holds the
  // first byte to the first character after the last one that folds to
  // anything (the combining marks dropped after a match belong to it).
  std::pair<std::size_t, std::size_t> source_of(std::size_t found, std::size_t size) const;

 private:
  struct Other {
    std::size_t source, folded;
    std::uint32_t source_size, folded_size;
  };
  std::vector<Other> others_;
};
// The same, noting in `map` the characters that do not fold byte for byte,
// `text` being `source_offset` bytes into the source that `map` maps.
void fold_append(std::string_view text, std::string& out, bool& drop_marks, FoldMap& map,
                 std::size_t source_offset);

// The end of the run of ASCII from `offset` on (which folds byte for byte,
// lower-cased).
std::size_t ascii_run_end(std::string_view text, std::size_t offset);

// The end of the run of characters from `offset` on that fold to themselves
// and are no combining marks (of two- and three-byte UTF-8 only, every one
// valid), with `drop_marks` set as its last character leaves it; `offset`
// when there is none. Such a run folds byte for byte.
std::size_t self_folding_run(std::string_view text, std::size_t offset, bool& drop_marks);

// The byte offset of the first occurrence of `needle` in `text`, compared as
// bytes, or npos. (std::string_view::find stops at every byte equal to the
// needle's first, which in folded text of ideographs is nearly every third
// byte; this looks at the places where the first and the last byte stand.)
std::size_t find_bytes(std::string_view text, std::string_view needle);

// Whether a folded text is ideographs of the main blocks alone (U+3400 to
// U+4DBF and U+4E00 to U+9FFF), each of which folds to itself.
bool is_main_ideographs(std::string_view folded);
// Where a needle of such ideographs first occurs in the folded form of
// `text`, told from `text` itself (npos where it does not occur): besides
// themselves only the compatibility ideographs fold to them. nullopt where
// `text` holds one of those before the first occurrence's end (anywhere,
// when it holds none), where only its folded form tells.
std::optional<std::size_t> find_main_ideographs(std::string_view text, std::string_view needle);

// Where a needle of ASCII alone (already folded, so without capitals) first
// occurs in the folded form of `text`, told from `text` itself, A to Z
// matching a to z (npos where it does not occur; 0 for an empty needle).
// nullopt where `text` is not ASCII as far as the first occurrence's end and
// the byte after it (anywhere, when it holds none), where only its folded
// form tells.
std::optional<std::size_t> find_ascii(std::string_view text, std::string_view needle);

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

// The opening of a text: more than 160 characters give the first 160 and "…".
std::string leading(std::string_view text);

// A piece of the body around the first occurrence of `needle` (already
// folded) in the folded body: up to 60 characters before, the match inside
// "<mark>" and "</mark>" with the body's own characters, up to 90 after, and
// "…" where the body goes on. No occurrence (or an empty needle) gives
// `leading(body)`.
std::string snippet_around(std::string_view body, std::string_view needle);
// The same around a first occurrence already found: `size` bytes at `found`
// in the folded body.
std::string snippet_at(std::string_view body, std::size_t found, std::size_t size);
// The same for a body folded (as far as the match and the character after
// it) with `map`, which tells where the match stands in the body.
std::string snippet_at(std::string_view body, std::size_t found, std::size_t size,
                       const FoldMap& map);
// The same around a match found in the body itself, at [start, end): nullopt
// where the characters before it that the snippet shows are not all valid
// UTF-8 (it counts every other byte as a character of its own, which only
// the folded body's place of the match tells).
std::optional<std::string> snippet_in_body(std::string_view body, std::size_t start,
                                           std::size_t end);

}  // namespace tarnwick::search::text
