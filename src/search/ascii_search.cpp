// Searches for ASCII in text as it stands; see tarnwick/search/text.h.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>

#include "tarnwick/search/text.h"

namespace tarnwick::search::text {
namespace {

// The bit in which a byte of the text may differ from a byte of a folded
// needle and still match it: the case bit for a letter (a folded needle has
// no capitals), none for any other byte.
constexpr char case_bit_of(char folded) {
  return folded >= 'a' && folded <= 'z' ? 0x20 : 0;
}

bool is_ascii_byte(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// Whether the bytes at `at` lower-case to `needle`, which is ASCII: they are
// ASCII then too.
bool matches_at(const char* at, std::string_view needle) {
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if ((at[i] | case_bit_of(needle[i])) != needle[i])
      return false;
  }
  return true;
}

// The first match, at `found` after ASCII alone, where the byte after it
// (if any) is ASCII too; nullopt where it is not (marks after it that folding
// drops would belong to the match).
std::optional<std::size_t> unless_followed_beyond_ascii(std::string_view text, std::size_t found,
                                                        std::size_t size) {
  const std::size_t end = found + size;
  if (end < text.size() && !is_ascii_byte(text[end]))
    return std::nullopt;
  return found;
}

// No match in a text that was ASCII as far as `checked`: proven only where
// the rest is ASCII too.
std::optional<std::size_t> unless_beyond_ascii(std::string_view text, std::size_t checked) {
  if (ascii_run_end(text, checked) != text.size())
    return std::nullopt;
  return std::string_view::npos;
}

}  // namespace

// The text and its folded form agree as far as the text is ASCII but for
// the capitals; any other character may fold to ASCII (U+212A to "k", "é" to
// "e"). The search stops at the first byte beyond ASCII: a match after it
// could follow an earlier match of the folded text.
std::optional<std::size_t> find_ascii(std::string_view text, std::string_view needle) {
  if (needle.empty())
    return 0;
  const std::size_t size = needle.size();
  if (size > text.size())
    return unless_beyond_ascii(text, 0);
  const std::size_t last_start = text.size() - size;  // the last place a match can begin
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen places at a time, as find_bytes goes, with each byte or-ed with
  // the case bit where the needle's byte is a letter; the places from the
  // first byte beyond ASCII on cannot begin a match.
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i first_case = _mm_set1_epi8(case_bit_of(needle.front()));
  const __m128i last = _mm_set1_epi8(needle.back());
  const __m128i last_case = _mm_set1_epi8(case_bit_of(needle.back()));
  for (; at + 15 <= last_start; at += 16) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i ends =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + size - 1));
    auto places = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(starts, first_case), first),
                                        _mm_cmpeq_epi8(_mm_or_si128(ends, last_case), last))));
    const auto beyond_ascii = static_cast<unsigned>(_mm_movemask_epi8(starts));
    if (beyond_ascii != 0)
      places &= (1u << std::countr_zero(beyond_ascii)) - 1;
    for (; places != 0; places &= places - 1) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(places));
      if (matches_at(text.data() + place, needle))
        return unless_followed_beyond_ascii(text, place, size);
    }
    if (beyond_ascii != 0)
      return std::nullopt;
  }
#endif
  for (; at <= last_start; ++at) {
    if (!is_ascii_byte(text[at]))
      return std::nullopt;
    if (matches_at(text.data() + at, needle))
      return unless_followed_beyond_ascii(text, at, size);
  }
  return unless_beyond_ascii(text, last_start + 1);
}

}  // namespace tarnwick::search::text
