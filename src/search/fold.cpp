// Folding of characters and texts, over ICU's character data. What a
// character of the Basic Multilingual Plane folds to is asked of ICU once per
// process and kept in a table, filled a block of 256 characters at a time;
// runs of ASCII fold without a lookup.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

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

// One character a character folds to, before the rule on marks: its UTF-8
// bytes, and whether it is a combining mark or a letter that strips the marks
// after it.
struct Emitted {
  char bytes[4];
  std::uint8_t size;
  bool mark;
  bool strips;
};

Emitted emitted(char32_t c) {
  std::string encoded;
  utf8::append(encoded, c);
  Emitted out{{}, static_cast<std::uint8_t>(encoded.size()), is_combining_mark(c), strips_marks(c)};
  std::copy(encoded.begin(), encoded.end(), out.bytes);
  return out;
}

// The rule on marks: a mark is dropped while the state says so and leaves
// the state; anything else sets it.
inline void put(const Emitted& e, std::string& out, bool& drop_marks) {
  if (e.mark) {
    if (!drop_marks)
      out.append(e.bytes, e.size);
    return;
  }
  drop_marks = e.strips;
  out.append(e.bytes, e.size);
}

constexpr char32_t hangul_first = 0xAC00, hangul_last = 0xD7A3;

void decomposed(char32_t c, std::vector<Emitted>& out) {
  if (c >= hangul_first && c <= hangul_last) {
    const char32_t s = c - hangul_first;
    out.push_back(emitted(0x1100 + s / 588));
    out.push_back(emitted(0x1161 + (s % 588) / 28));
    if (s % 28 != 0)
      out.push_back(emitted(0x11A7 + s % 28));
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
    out.push_back(emitted(c));
    return;
  }
  for (std::int32_t i = 0; i < length;) {
    UChar32 part;
    U16_NEXT(buffer, i, length, part);
    out.push_back(emitted(static_cast<char32_t>(part)));
  }
}

// What a character beyond ASCII folds to, from ICU: its full lower-case
// mapping, each character of it canonically decomposed.
void expand(char32_t c, std::vector<Emitted>& out) {
  // The ideographs of the two main blocks have no case, no decomposition and
  // are no marks: each folds to itself (the tests hold this against ICU).
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) {
    out.push_back(emitted(c));
    return;
  }
  // The full lower-case mapping without context is the simple mapping for
  // every character except U+0130, whose unconditional full mapping is two
  // characters (the tests hold this against ICU's string lower-casing).
  if (c == 0x0130) {
    out.push_back(emitted(U'i'));
    out.push_back(emitted(0x0307));
    return;
  }
  const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  if (lower < 0x80)
    out.push_back(emitted(lower));
  else
    decomposed(lower, out);
}

// The folds of the Basic Multilingual Plane beyond ASCII, a block of 256
// characters at a time, each block made once on first use.
class FoldTable {
 public:
  // The characters `c` folds to, as a range in one block's list.
  std::pair<const Emitted*, const Emitted*> of(char32_t c) {
    const Block& block = block_of(c >> 8);
    const unsigned at = c & 0xFF;
    return {block.emitted.data() + block.starts[at], block.emitted.data() + block.starts[at + 1]};
  }

  // Whether `c` folds to itself and is no mark: `keeps` for one after which
  // marks stay, `strips` for one after which they are dropped.
  enum class Self : std::uint8_t { no, keeps, strips };
  // That of each character of a block of 256.
  using Selves = std::array<Self, 256>;
  const Selves& selves(unsigned number) { return block_of(number).self; }

 private:
  struct Block {
    std::array<std::uint32_t, 257> starts{};
    std::vector<Emitted> emitted;
    std::array<Self, 256> self{};
  };
  const Block& block_of(unsigned number) {
    if (const Block* ready = ready_[number].load(std::memory_order_acquire))
      return *ready;
    std::call_once(made_[number], [&] {
      auto block = std::make_unique<Block>();
      for (unsigned i = 0; i < 256; ++i) {
        block->starts[i] = static_cast<std::uint32_t>(block->emitted.size());
        const char32_t c = (number << 8) | i;
        if (c >= 0x80 && !(c >= 0xD800 && c <= 0xDFFF))
          expand(c, block->emitted);
      }
      block->starts[256] = static_cast<std::uint32_t>(block->emitted.size());
      for (unsigned i = 0; i < 256; ++i) {
        const char32_t c = (number << 8) | i;
        if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF) ||
            block->starts[i + 1] != block->starts[i] + 1)
          continue;
        const Emitted& e = block->emitted[block->starts[i]];
        const Emitted itself = emitted(c);
        if (!e.mark && e.size == itself.size && std::equal(e.bytes, e.bytes + e.size, itself.bytes))
          block->self[i] = e.strips ? Self::strips : Self::keeps;
      }
      blocks_[number] = std::move(block);
      ready_[number].store(blocks_[number].get(), std::memory_order_release);
    });
    return *blocks_[number];
  }

  std::array<std::once_flag, 256> made_;
  std::array<std::unique_ptr<Block>, 256> blocks_;
  std::array<std::atomic<const Block*>, 256> ready_{};
};

FoldTable& fold_table() {
  static FoldTable table;
  return table;
}

void fold_beyond_ascii(char32_t c, std::string& out, bool& drop_marks) {
  if (c <= 0xFFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
    const auto [first, last] = fold_table().of(c);
    for (const Emitted* e = first; e != last; ++e)
      put(*e, out, drop_marks);
    return;
  }
  std::vector<Emitted> parts;
  expand(c, parts);
  for (const Emitted& e : parts)
    put(e, out, drop_marks);
}

constexpr bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII eight bytes at a time: every byte's high bit, and each byte plus a
// constant that carries into the high bit exactly from a threshold on (a byte
// below 0x80 plus at most 0x7F never carries into the next).
constexpr std::uint64_t each_byte(std::uint8_t value) {
  return std::uint64_t{value} * 0x0101010101010101u;
}
constexpr std::uint64_t high_bits = each_byte(0x80);

// Lower-cases `size` bytes of ASCII into `out`.
void lower_ascii(const char* in, std::size_t size, char* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: 0x20 added to each of 'A' to 'Z' (ASCII bytes
  // compare alike signed and unsigned).
  const __m128i below_a = _mm_set1_epi8('A' - 1), past_z = _mm_set1_epi8('Z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i capital =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, below_a), _mm_cmplt_epi8(bytes, past_z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(bytes, _mm_and_si128(capital, case_bit)));
  }
#endif
  for (std::uint64_t word; i + 8 <= size; i += 8) {
    std::memcpy(&word, in + i, 8);
    const std::uint64_t from_a = word + each_byte(0x80 - 'A');
    const std::uint64_t past_z = word + each_byte(0x80 - 'Z' - 1);
    word |= ((from_a & ~past_z) & high_bits) >> 2;  // 0x20 on each capital
    std::memcpy(out + i, &word, 8);
  }
  for (; i < size; ++i)
    out[i] = (in[i] >= 'A' && in[i] <= 'Z') ? static_cast<char>(in[i] + ('a' - 'A')) : in[i];
}

}  // namespace

std::size_t ascii_run_end(std::string_view text, std::size_t offset) {
  std::size_t end = offset;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the first with its high bit set ends the run.
  for (; end + 16 <= text.size(); end += 16) {
    const auto high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + end))));
    if (high != 0)
      return end + static_cast<std::size_t>(std::countr_zero(high));
  }
#endif
  for (std::uint64_t word; end + 8 <= text.size(); end += 8) {
    std::memcpy(&word, text.data() + end, 8);
    if (word & high_bits)
      break;
  }
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80)
    ++end;
  return end;
}

std::size_t self_folding_run(std::string_view text, std::size_t offset, bool& drop_marks) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t end = offset;
  FoldTable& table = fold_table();
  // The characters of the block looked up last: a run mostly stays in one.
  const FoldTable::Selves* selves = nullptr;
  unsigned block = 0;
  while (end + 1 < size) {
    const unsigned lead = bytes[end];
    const unsigned second = bytes[end + 1];
    if (lead < 0xC2 || lead > 0xEF || (second & 0xC0) != 0x80)
      break;
    std::size_t length = 2;
    char32_t c = (lead & 0x1F) << 6 | (second & 0x3F);
    if (lead >= 0xE0) {
      if (end + 2 >= size || (bytes[end + 2] & 0xC0) != 0x80)
        break;
      const unsigned third = bytes[end + 2];
      // The ideographs of U+4E00 to U+9FFF and U+4000 to U+4DBF, but for the
      // hexagram symbols U+4DC0 to U+4DFF (E4 B7): each folds to itself.
      if (lead >= 0xE4 && lead <= 0xE9 && !(lead == 0xE4 && second == 0xB7)) {
        drop_marks = false;
        end += 3;
        continue;
      }
      length = 3;
      c = (lead & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F);
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
        break;
    }
    if (selves == nullptr || c >> 8 != block) {
      block = c >> 8;
      selves = &table.selves(block);
    }
    const FoldTable::Self self = (*selves)[c & 0xFF];
    if (self == FoldTable::Self::no)
      break;
    drop_marks = self == FoldTable::Self::strips;
    end += length;
  }
  return end;
}

void fold_char(char32_t c, std::string& out, bool& drop_marks) {
  // ASCII, the common case, without a lookup: no combining marks, and only
  // the letters strip the marks that follow.
  if (c < 0x80) {
    const char lower = static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
    drop_marks = is_ascii_letter(static_cast<unsigned char>(c));
    out.push_back(lower);
    return;
  }
  fold_beyond_ascii(c, out, drop_marks);
}

std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool drop_marks = false;
  fold_append(text, out, drop_marks);
  return out;
}

namespace {

// fold_append's work: `other(source, source_size, folded, folded_size)`
// hears of each character folded on its own, which may not fold byte for
// byte.
template <class Other>
void fold_pieces(std::string_view text, std::string& out, bool& drop_marks, Other&& other) {
  for (std::size_t offset = 0; offset < text.size();) {
    // A run of ASCII at once: lower-cased, and the state that of its last
    // character.
    const std::size_t end = ascii_run_end(text, offset);
    if (end > offset) {
      const std::size_t at = out.size();
      out.resize(at + (end - offset));
      lower_ascii(text.data() + offset, end - offset, out.data() + at);
      drop_marks = is_ascii_letter(static_cast<unsigned char>(text[end - 1]));
      offset = end;
      continue;
    }
    // A run of characters that fold to themselves, at once: the state is
    // that of the last one.
    const std::size_t run_end = self_folding_run(text, offset, drop_marks);
    if (run_end > offset) {
      out.append(text.substr(offset, run_end - offset));
      offset = run_end;
      continue;
    }
    const std::size_t source = offset, folded = out.size();
    fold_beyond_ascii(utf8::next_char(text, offset), out, drop_marks);
    other(source, offset - source, folded, out.size() - folded);
  }
}

}  // namespace

void fold_append(std::string_view text, std::string& out, bool& drop_marks) {
  fold_pieces(text, out, drop_marks, [](std::size_t, std::size_t, std::size_t, std::size_t) {});
}

void fold_append(std::string_view text, std::string& out, bool& drop_marks, FoldMap& map,
                 std::size_t source_offset) {
  fold_pieces(text, out, drop_marks,
              [&](std::size_t source, std::size_t source_size, std::size_t folded,
                  std::size_t folded_size) {
                map.add(source_offset + source, source_size, folded, folded_size);
              });
}

std::pair<std::size_t, std::size_t> FoldMap::source_of(std::size_t found, std::size_t size) const {
  // The source character that folded byte `folded` comes from, its start and
  // end: the map's character that holds it, else the byte as far past the
  // map's character before it as `folded` is (which folds byte for byte).
  const auto source_char = [&](std::size_t folded) -> std::pair<std::size_t, std::size_t> {
    const auto next =
        std::upper_bound(others_.begin(), others_.end(), folded,
                         [](std::size_t at, const Other& other) { return at < other.folded; });
    if (next == others_.begin())
      return {folded, folded + 1};
    const Other& before = *(next - 1);
    if (folded < before.folded + before.folded_size)
      return {before.source, before.source + before.source_size};
    const std::size_t at =
        before.source + before.source_size + (folded - before.folded - before.folded_size);
    return {at, at + 1};
  };
  const std::size_t start = source_char(found).first;
  if (size == 0)
    return {start, start};
  // The end of the character that holds the match's last byte, then past the
  // characters right after it that fold to nothing.
  std::size_t end = source_char(found + size - 1).second;
  auto next =
      std::lower_bound(others_.begin(), others_.end(), end,
                       [](const Other& other, std::size_t at) { return other.source < at; });
  for (; next != others_.end() && next->source == end && next->folded_size == 0; ++next)
    end += next->source_size;
  return {start, end};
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
