// The snippet builders: the opening of a body, and a piece of it around the
// first match of a folded search text.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "tarnwick/search/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::text {
namespace {

constexpr std::size_t leading_chars = 160;
constexpr std::size_t chars_before = 60;
constexpr std::size_t chars_after = 90;
constexpr std::string_view ellipsis = "\u2026";

// The length of a sequence of two or three bytes at `offset` that is valid
// UTF-8 whatever its continuation bytes are, or 0 (ASCII, four bytes, the
// leads E0 and ED, whose second bytes are bounded, or no sequence at all).
std::size_t plain_sequence(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  const auto continues = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  if (lead >= 0xC2 && lead <= 0xDF)
    return continues(offset + 1) ? 2 : 0;
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED)
    return continues(offset + 1) && continues(offset + 2) ? 3 : 0;
  return 0;
}

// Byte offset of the character `count` characters after `offset` (or the end).
std::size_t skip_chars(std::string_view text, std::size_t offset, std::size_t count) {
  while (count > 0 && offset < text.size()) {
    if (static_cast<unsigned char>(text[offset]) < 0x80) {
      const std::size_t run =
          ascii_run_end(text.substr(0, offset + std::min(count, text.size() - offset)), offset);
      count -= run - offset;
      offset = run;
      continue;
    }
    if (const std::size_t length = plain_sequence(text, offset))
      offset += length;
    else
      utf8::next_char(text, offset);
    --count;
  }
  return offset;
}

// Where the match at `found` in the folded body, `size` bytes long, lies in
// the body itself: from `start` to `end`, `chars_to_start` characters in,
// and where the characters shown before it begin (up to chars_before of
// them).
struct Located {
  std::size_t start = 0, end = 0;
  std::size_t chars_to_start = 0;
  std::size_t before = 0;
};

// The characters that begin in eight bytes: those that continue none.
std::size_t characters_in(std::uint64_t bytes) {
  const std::uint64_t continuing = bytes & ~(bytes << 1) & 0x8080808080808080u;
  return 8 - static_cast<std::size_t>(std::popcount(continuing));
}

// The characters from `begin` to `end` of a text that is valid UTF-8 there.
std::size_t characters_between(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t count = 0;
  std::size_t at = begin;
  for (std::uint64_t bytes; at + 8 <= end; at += 8) {
    std::memcpy(&bytes, text.data() + at, 8);
    count += characters_in(bytes);
  }
  for (; at < end; ++at)
    count += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  return count;
}

// The way to the match, a step at a time: a run that folds byte for byte
// (ASCII, or characters that fold to themselves, valid UTF-8) or one
// character, from `offset`, the `first` character of the body, `count`
// characters long. The latest steps before the match are kept, enough to
// hold the characters shown before it (each step holds one at least).
struct Step {
  std::size_t offset = 0, end = 0;
  std::size_t first = 0, count = 0;
};
class Steps {
 public:
  void add(const Step& step) { steps_[added_++ % steps_.size()] = step; }

  // Where the character numbered `wanted` begins, which one of the kept
  // steps holds.
  std::size_t offset_of(std::string_view body, std::size_t wanted) const {
    for (std::size_t i = added_; i > 0 && added_ - i < steps_.size(); --i) {
      const Step& step = steps_[(i - 1) % steps_.size()];
      if (step.first > wanted)
        continue;
      const std::size_t skipped = wanted - step.first;
      if (step.count == step.end - step.offset)  // a byte each
        return step.offset + skipped;
      // Back from the run's end past the characters from the wanted one on.
      std::size_t at = step.end;
      for (std::size_t left = step.count - skipped; left > 0; --left) {
        --at;
        while (at > step.offset && (static_cast<unsigned char>(body[at]) & 0xC0) == 0x80)
          --at;
      }
      return at;
    }
    return 0;
  }

 private:
  std::array<Step, chars_before + 4> steps_{};
  std::size_t added_ = 0;
};

// Folds the body again as far as the match and the first character after it
// that yields folded text, counting the folded bytes and the characters.
// Runs that fold byte for byte and end before the match are passed over at
// once; the others go a character at a time.
Located fold_to_match(std::string_view body, std::size_t found, std::size_t size) {
  Located located{body.size(), body.size(), 0, body.size()};
  auto& [start, end, chars_to_start, before] = located;
  Steps steps;
  std::string piece;
  std::size_t folded = 0;
  bool drop_marks = false;
  std::size_t characters = 0;
  bool started = false, past = false;
  const auto is_ascii = [&](std::size_t at) { return static_cast<unsigned char>(body[at]) < 0x80; };
  for (std::size_t offset = 0; offset < body.size();) {
    if (!started) {
      const std::size_t limit = std::min(body.size() - offset, found - folded);
      if (is_ascii(offset)) {
        const std::size_t run = ascii_run_end(body.substr(0, offset + limit), offset);
        if (run > offset) {
          steps.add({offset, run, characters, run - offset});
          characters += run - offset;
          folded += run - offset;
          const char last = body[run - 1];
          drop_marks = (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z');
          offset = run;
          continue;
        }
      } else {
        const std::size_t run =
            self_folding_run(body.substr(0, offset + limit), offset, drop_marks);
        if (run > offset) {
          const std::size_t count = characters_between(body, offset, run);
          steps.add({offset, run, characters, count});
          characters += count;
          folded += run - offset;
          offset = run;
          continue;
        }
      }
    }
    const std::size_t at = offset;
    const char32_t c = utf8::next_char(body, offset);
    piece.clear();
    fold_char(c, piece, drop_marks);
    folded += piece.size();
    if (past) {
      // The match's end: the first character after it that yields any
      // folded text, so that marks dropped right after the match are marked.
      if (!piece.empty()) {
        end = at;
        break;
      }
      continue;
    }
    if (!started) {
      steps.add({at, offset, characters, 1});
      ++characters;
      if (folded > found) {
        started = true;
        start = at;
        chars_to_start = characters - 1;
        before = steps.offset_of(body, chars_to_start - std::min(chars_to_start, chars_before));
      }
    }
    if (started && folded >= found + size)
      past = true;
  }
  return located;
}

// The same where the body is ASCII as far as the match and the character
// after it (or the body's end): then the match lies where it lies in the
// folded body, and each character before it is one byte.
std::optional<Located> ascii_match(std::string_view body, std::size_t found, std::size_t size) {
  const std::size_t through = std::min(body.size(), found + size + 1);
  if (found + size > body.size() || ascii_run_end(body.substr(0, through), 0) != through)
    return std::nullopt;
  return Located{found, found + size, found, found - std::min(found, chars_before)};
}

}  // namespace

std::size_t find_bytes(std::string_view text, std::string_view needle) {
  if (needle.empty())
    return 0;
  if (needle.size() > text.size())
    return std::string_view::npos;
  const std::size_t size = needle.size();
  const std::size_t last_start = text.size() - size;  // the last place a match can begin
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen places at a time, those where the needle's first and last bytes
  // both stand, each then compared whole: far fewer than those where the
  // first byte alone stands (in folded text of ideographs, nearly every third
  // byte), and no setup per call as the C library's memmem has.
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  for (; at + 15 <= last_start; at += 16) {
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i ends =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at + size - 1));
    auto places = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    for (; places != 0; places &= places - 1) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(places));
      if (std::memcmp(text.data() + place, needle.data(), size) == 0)
        return place;
    }
  }
#endif
  for (; at <= last_start; ++at) {
    if (text[at] == needle.front() && text[at + size - 1] == needle.back() &&
        std::memcmp(text.data() + at, needle.data(), size) == 0)
      return at;
  }
  return std::string_view::npos;
}

std::string leading(std::string_view text) {
  const std::size_t end = skip_chars(text, 0, leading_chars);
  if (end == text.size())
    return std::string(text);
  std::string out(text.substr(0, end));
  out += ellipsis;
  return out;
}

std::string snippet_around(std::string_view body, std::string_view needle) {
  const std::size_t found =
      needle.empty() ? std::string_view::npos : find_bytes(fold(body), needle);
  if (found == std::string_view::npos)
    return leading(body);
  return snippet_at(body, found, needle.size());
}

namespace {

// The snippet of a match located in the body.
std::string snippet_of(std::string_view body, const Located& located) {
  const auto& [start, end, chars_to_start, before] = located;

  // Up to 60 characters before the match and 90 after it.
  const std::size_t after = skip_chars(body, end, chars_after);

  std::string out;
  out.reserve(after - before + 32);
  if (chars_to_start > chars_before)
    out += ellipsis;
  out += body.substr(before, start - before);
  out += "<mark>";
  out += body.substr(start, end - start);
  out += "</mark>";
  out += body.substr(end, after - end);
  if (after < body.size())
    out += ellipsis;
  return out;
}

// Whether the bytes [from, to) of the body are one valid UTF-8 sequence: the
// two- and three-byte ones of most text told at once.
bool is_sequence(std::string_view body, std::size_t from, std::size_t to) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(body[at]); };
  const unsigned lead = byte(from);
  if (to - from == 2 && lead >= 0xC2 && lead <= 0xDF)
    return true;  // the continuation byte was read as one on the way back
  if (to - from == 3 && lead >= 0xE1 && lead <= 0xEF && lead != 0xED)
    return true;
  const utf8::Decoded decoded = utf8::decode(body, from);
  return decoded.valid && from + decoded.length == to;
}

// A match of the body at [start, end), with the characters before it counted
// back from its start as far as the snippet shows them, where every one of
// those is valid UTF-8 (fold_to_match counts any other byte as a character of
// its own); nullopt otherwise.
std::optional<Located> counted_back(std::string_view body, std::size_t start, std::size_t end) {
  std::size_t before = start;
  std::size_t counted = 0;
  for (; counted < chars_before && before > 0; ++counted) {
    if (static_cast<unsigned char>(body[before - 1]) < 0x80) {
      --before;
      continue;
    }
    std::size_t lead = before - 1;
    while (lead > 0 && before - lead < 4 && (static_cast<unsigned char>(body[lead]) & 0xC0) == 0x80)
      --lead;
    if (!is_sequence(body, lead, before))
      return std::nullopt;
    before = lead;
  }
  // Of the characters before the match the snippet asks only whether more
  // stand before those it shows: a count past chars_before says so.
  return Located{start, end, counted + (before > 0 ? 1 : 0), before};
}

}  // namespace

std::string snippet_at(std::string_view body, std::size_t found, std::size_t size) {
  auto ascii = ascii_match(body, found, size);
  return snippet_of(body, ascii ? *ascii : fold_to_match(body, found, size));
}

std::string snippet_at(std::string_view body, std::size_t found, std::size_t size,
                       const FoldMap& map) {
  const auto [start, end] = map.source_of(found, size);
  const auto located = counted_back(body, start, end);
  return snippet_of(body, located ? *located : fold_to_match(body, found, size));
}

std::optional<std::string> snippet_in_body(std::string_view body, std::size_t start,
                                           std::size_t end) {
  const auto located = counted_back(body, start, end);
  if (!located)
    return std::nullopt;
  return snippet_of(body, *located);
}

}  // namespace tarnwick::search::text
