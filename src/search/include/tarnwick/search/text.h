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

#include <string>
#include <string_view>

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

}  // namespace tarnwick::search::text
