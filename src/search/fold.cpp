// Folding of characters and texts, over ICU's character data.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <array>

#include "tarnwick/search/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::text {
namespace {

struct Range {
  char32_t first, last;
};

// Letters after which combining marks are dropped.
constexpr std::array<Range, 21> mark_stripping = {{
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00AA, 0x00AA}, {0x00BA, 0x00BA}, {0x00C0, 0x02AF},
    {0x0370, 0x052F}, {0x0590, 0x06FF}, {0x0750, 0x077F}, {0x0870, 0x08FF}, {0x1C80, 0x1C8F},
    {0x1D00, 0x1DBF}, {0x1E00, 0x1FFF}, {0x2C60, 0x2C7F}, {0x2DE0, 0x2DFF}, {0xA640, 0xA69F},
    {0xA720, 0xA7FF}, {0xAB30, 0xAB6F}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF}, {0xFF21, 0xFF3A},
    {0xFF41, 0xFF5A},
}};

bool strips_marks(char32_t c) {
  for (const Range& range : mark_stripping) {
    if (c < range.first)
      return false;
    if (c <= range.last)
      return true;
  }
  return false;
}

bool is_combining_mark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

void emit(char32_t c, std::string& out, bool& drop_marks) {
  if (is_combining_mark(c)) {
    if (!drop_marks)
      utf8::append(out, c);
    return;
  }
  drop_marks = strips_marks(c);
  utf8::append(out, c);
}

constexpr char32_t hangul_first = 0xAC00, hangul_last = 0xD7A3;

void emit_decomposed(char32_t c, std::string& out, bool& drop_marks) {
  if (c >= hangul_first && c <= hangul_last) {
    const char32_t s = c - hangul_first;
    emit(0x1100 + s / 588, out, drop_marks);
    emit(0x1161 + (s % 588) / 28, out, drop_marks);
    if (s % 28 != 0)
      emit(0x11A7 + s % 28, out, drop_marks);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  UChar buffer[32];
  const std::int32_t length = U_SUCCESS(status)
                                  ? unorm2_getDecomposition(nfd, static_cast<UChar32>(c), buffer,
                                                            std::size(buffer), &status)
                                  : -1;
  if (length < 0 || U_FAILURE(status)) {
    emit(c, out, drop_marks);
    return;
  }
  for (std::int32_t i = 0; i < length;) {
    UChar32 part;
    U16_NEXT(buffer, i, length, part);
    emit(static_cast<char32_t>(part), out, drop_marks);
  }
}

}  // namespace

void fold_char(char32_t c, std::string& out, bool& drop_marks) {
  // ASCII, the common case, without a lookup: no combining marks, and only
  // the letters strip the marks that follow.
  if (c < 0x80) {
    const char lower = static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
    drop_marks = lower >= 'a' && lower <= 'z';
    out.push_back(lower);
    return;
  }
  // The ideographs of the two main blocks have no case, no decomposition and
  // are no marks: each folds to itself (the tests hold this against ICU).
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) {
    drop_marks = false;
    utf8::append(out, c);
    return;
  }
  // The full lower-case mapping without context is the simple mapping for
  // every character except U+0130, whose unconditional full mapping is two
  // characters (the tests hold this against ICU's string lower-casing).
  if (c == 0x0130) {
    emit(U'i', out, drop_marks);
    emit(0x0307, out, drop_marks);
    return;
  }
  const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  if (lower < 0x80)
    emit(lower, out, drop_marks);
  else
    emit_decomposed(lower, out, drop_marks);
}

std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool drop_marks = false;
  for (std::size_t offset = 0; offset < text.size();)
    fold_char(utf8::next_char(text, offset), out, drop_marks);
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!u_isUWhiteSpace(static_cast<UChar32>(utf8::next_char(text, next))))
      break;
    begin = next;
  }
  std::size_t end = begin;
  for (std::size_t offset = begin; offset < text.size();) {
    const bool white = u_isUWhiteSpace(static_cast<UChar32>(utf8::next_char(text, offset)));
    if (!white)
      end = offset;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tarnwick::search::text
