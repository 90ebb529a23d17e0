/*
 * Implements the elements of the rich text tree: text chunks with an id and cached lengths, and a
 * wrapper holding either such a chunk or a style anchor. UTF-8 is validated and counted once, when
 * a chunk is made from bytes; later walks read lead bytes without checking them again. Slicing,
 * splitting, merging and deleting work in characters and must keep the bytes, both counts and the
 * id in step. Offset conversions walk the text from its start unless the units coincide.
 */
#include "dorv/internal/container/richtext/text_chunk.h"

#include "dorv/base/panic.h"
#include "dorv/common/utf8.h"

namespace dorv::internal {

namespace {

// The byte length of the character a lead byte starts.
inline std::size_t char_width(std::uint8_t lead) {
  if (lead < 0x80)
    return 1;
  // Continuation bytes would land here as well and count as two, so callers must stand on the
  // first byte of a character in valid text.
  if (lead < 0xE0)
    return 2;
  if (lead < 0xF0)
    return 3;
  return 4;
}

inline bool is_continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

struct Counts {
  std::size_t unicode = 0;
  std::size_t utf16 = 0;
};

// Validates `text` as UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF) and counts it in one pass.
std::expected<Counts, Utf8Error> validate_and_count(bytes::ByteView text) {
  Counts c;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = text[i];
    if (b < 0x80) {
      ++i;
      ++c.unicode;
      ++c.utf16;
      continue;
    }
    std::size_t width = 0;
    // These bounds apply to the second byte alone, which is where overlong forms, surrogates and
    // too large values show.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes.
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      // After 0xE0 a second byte below 0xA0 would encode something under U+0800, which fits in two
      // bytes. After 0xED one above 0x9F would reach the surrogates from U+D800.
      if (b == 0xE0)
        lo = 0xA0;
      else if (b == 0xED)
        hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      // After 0xF0 a second byte below 0x90 would encode something under U+10000, and after 0xF4
      // one above 0x8F would pass U+10FFFF.
      if (b == 0xF0)
        lo = 0x90;
      else if (b == 0xF4)
        hi = 0x8F;
    } else {
      return std::unexpected(Utf8Error{i});
    }
    // The length test comes first so that a character cut off at the end is not read past the
    // buffer. The error carries the start of the bad character, so the bytes before it are known
    // to be valid.
    if (i + width > n || text[i + 1] < lo || text[i + 1] > hi)
      return std::unexpected(Utf8Error{i});
    for (std::size_t k = 2; k < width; ++k) {
      if (!is_continuation(text[i + k]))
        return std::unexpected(Utf8Error{i});
    }
    i += width;
    ++c.unicode;
    // Four-byte characters lie above U+FFFF and take a surrogate pair in UTF-16.
    c.utf16 += width == 4 ? 2 : 1;
  }
  return c;
}

}  // namespace

// Needs valid UTF-8 starting on a character boundary, since it jumps from lead byte to lead byte.
// "a" followed by a four-byte character gives 1 + 2 = 3.
std::size_t count_utf16_len(bytes::ByteView text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); i += char_width(text[i]))
    units += char_width(text[i]) == 4 ? 2 : 1;
  return units;
}

std::size_t count_unicode_chars(bytes::ByteView text) {
  // Every byte that is not a continuation byte starts a character.
  std::size_t chars = 0;
  for (const std::uint8_t b : text)
    chars += is_continuation(b) ? 0 : 1;
  return chars;
}

// Copies the text into a buffer of its own, so the result does not depend on the caller's string
// staying alive.
StrSlice StrSlice::new_from_str(std::string_view text) {
  bytes::AppendOnlyBytes buffer;
  buffer.push_slice(bytes::view_of(text));
  return StrSlice(buffer.slice(0, buffer.size()));
}

// Counts n characters from the front. If n is past the end the walk stops there, and the right
// part is empty.
std::pair<StrSlice, StrSlice> StrSlice::split_at_unicode_pos(std::size_t n) const {
  const bytes::ByteView b = bytes_.bytes();
  std::size_t at = 0;
  for (std::size_t k = 0; k < n && at < b.size(); ++k)
    at += char_width(b[at]);
  return {StrSlice(bytes_.slice(0, at)), StrSlice(bytes_.slice(at, b.size()))};
}

// For bytes that must already be valid: a failure panics with the byte where it starts, whereas
// try_make hands the error back.
TextChunk TextChunk::make(bytes::BytesSlice bytes, common::IdFull id) {
  std::expected<TextChunk, Utf8Error> chunk = try_make(std::move(bytes), id);
  if (!chunk)
    base::panic("invalid UTF-8 in a text chunk at byte " +
                std::to_string(chunk.error().valid_up_to));
  return std::move(*chunk);
}

std::expected<TextChunk, Utf8Error> TextChunk::try_make(bytes::BytesSlice bytes,
                                                        common::IdFull id) {
  // Counting has to happen before the bytes are moved into the chunk.
  const std::expected<Counts, Utf8Error> counts = validate_and_count(bytes.bytes());
  if (!counts)
    return std::unexpected(counts.error());
  return TextChunk(std::move(bytes), id, static_cast<std::uint32_t>(counts->unicode),
                   static_cast<std::uint32_t>(counts->utf16));
}

// For "aéb", k = 2 gives byte 3, one for the "a" and two for the "é". In non-ASCII text a k past
// the end is cut to the byte length, while ASCII text returns k unchanged.
std::size_t TextChunk::unicode_to_utf8_offset(std::size_t k) const {
  if (is_ascii() || k == 0)
    return k;
  if (k >= unicode_len_)
    return bytes_len();
  const bytes::ByteView b = text_.bytes();
  std::size_t at = 0;
  for (std::size_t i = 0; i < k; ++i)
    at += char_width(b[at]);
  return at;
}

std::size_t TextChunk::unicode_to_utf16_offset(std::size_t k) const {
  // Equal counts mean that no character needs two units, so both offsets agree even in text that
  // is not ASCII.
  if (utf16_len_ == unicode_len_ || k == 0)
    return k;
  if (k >= unicode_len_)
    return utf16_len_;
  const bytes::ByteView b = text_.bytes();
  std::size_t at = 0;
  std::size_t units = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t w = char_width(b[at]);
    units += w == 4 ? 2 : 1;
    at += w;
  }
  return units;
}

// Takes a non-empty character range and gives it the id of its first character. From a chunk at
// lamport 10 and counter 4, the slice 3..5 has lamport 13, counter 7 and two characters.
TextChunk TextChunk::slice(std::size_t start, std::size_t end) const {
  if (!(start < end))
    base::panic("assertion failed: range.start < range.end");
  if (end > unicode_len_)
    base::panic("assertion failed: range.end <= self.unicode_len");
  if (start == 0 && end == unicode_len_)
    return *this;
  const std::size_t from = unicode_to_utf8_offset(start);
  const std::size_t to = unicode_to_utf8_offset(end);
  bytes::BytesSlice part = text_.slice(from, to);
  // Without surrogate pairs in the whole chunk the slice has none either, so its characters need
  // no count.
  const auto utf16 = static_cast<std::uint32_t>(
      utf16_len_ == unicode_len_ ? end - start : count_utf16_len(part.bytes()));
  const auto shift = static_cast<std::uint32_t>(start);
  return TextChunk(std::move(part),
                   common::IdFull{id_.peer, id_.lamport + shift,
                                  id_.counter + static_cast<common::Counter>(shift)},
                   static_cast<std::uint32_t>(end - start), utf16);
}

// Keeps the left part here, with the id, and returns the right. The right is cut first because the
// new lengths on the left are found by subtraction. pos must be below the length, since slice()
// refuses an empty range.
TextChunk TextChunk::split(std::size_t pos) {
  TextChunk right = slice(pos, unicode_len_);
  text_ = text_.slice(0, bytes_len() - right.bytes_len());
  unicode_len_ -= right.unicode_len_;
  utf16_len_ -= right.utf16_len_;
  return right;
}

// The bytes must be joinable and the ids must run on without a gap. A chunk of 3 characters at
// counter 5 can take one of the same peer at counter 8, if the lamports also differ by 3.
bool TextChunk::can_merge(const TextChunk& next) const {
  return text_.is_mergable(next.text_) && id_.peer == next.id_.peer &&
         id_.lamport + unicode_len_ == next.id_.lamport &&
         id_.counter + static_cast<common::Counter>(unicode_len_) == next.id_.counter;
}

// Does not test can_merge itself; the caller must have done so. The id stays, as it names the
// first character.
void TextChunk::merge_right(const TextChunk& next) {
  text_.merge(next.text_);
  unicode_len_ += next.unicode_len_;
  utf16_len_ += next.utf16_len_;
}

void TextChunk::merge_left(const TextChunk& prev) {
  // The join starts from a copy of the left text because merging extends a slice to the right. The
  // id must then come from the left chunk, which now supplies the first character.
  bytes::BytesSlice joined = prev.text_;
  joined.merge(text_);
  text_ = std::move(joined);
  id_ = prev.id_;
  unicode_len_ += prev.unicode_len_;
  utf16_len_ += prev.utf16_len_;
}

// Removes characters in place and returns a right part if the cut falls in the middle, since one
// chunk cannot hold both remains. Of 10 characters, deleting 4 from offset 3 leaves 0..3 here and
// returns 7..10.
std::pair<std::optional<TextChunk>, std::size_t> TextChunk::delete_by_entity_index(
    std::size_t offset, std::size_t len) {
  if (len == 0)
    return {std::nullopt, 0};
  // A range that runs over the end is cut to the chunk.
  const std::size_t end = std::min<std::size_t>(offset + len, unicode_len_);
  if (offset >= end)
    return {std::nullopt, len};
  const std::size_t from_byte = unicode_to_utf8_offset(offset);
  const std::size_t to_byte = unicode_to_utf8_offset(end);
  // Counted before the text is shortened, while the removed bytes can still be reached.
  const std::size_t removed_utf16 =
      utf16_len_ == unicode_len_
          ? end - offset
          : count_utf16_len(text_.bytes().subspan(from_byte, to_byte - from_byte));
  std::optional<TextChunk> right;
  // Everything goes: the chunk stays as an empty one with its old id, and the subtraction at the
  // end brings both counts to zero.
  if (offset == 0 && end == unicode_len_) {
    text_ = text_.slice(0, 0);
  } else if (offset == 0) {
    text_ = text_.slice(to_byte, bytes_len());
    // The first remaining character was at index end, so the id moves forward by that much.
    id_.lamport += static_cast<std::uint32_t>(end);
    id_.counter += static_cast<common::Counter>(end);
  } else if (end == unicode_len_) {
    text_ = text_.slice(0, from_byte);
  } else {
    // Must come before the text is cut, because slice() reads the full text and length.
    right = slice(end, unicode_len_);
    text_ = text_.slice(0, from_byte);
    // What stays on the left is the total less the right part and the removed units.
    utf16_len_ -= right->utf16_len_ + static_cast<std::uint32_t>(removed_utf16);
    unicode_len_ = static_cast<std::uint32_t>(offset);
    return {std::move(right), len};
  }
  unicode_len_ -= static_cast<std::uint32_t>(end - offset);
  utf16_len_ -= static_cast<std::uint32_t>(removed_utf16);
  return {std::nullopt, len};
}

// Finds the character at a byte offset and tells whether the offset is on a boundary. In "aéb"
// offset 3 gives index 2, exact; offset 2 is inside the "é" and gives index 1, not exact.
CharIndex TextChunk::utf8_offset_to_unicode(std::size_t byte_offset) const {
  if (is_ascii())
    return {byte_offset, byte_offset <= bytes_len()};
  if (byte_offset == 0)
    return {0, true};
  const bytes::ByteView b = text_.bytes();
  std::size_t at = 0;
  for (std::size_t k = 0; k < unicode_len_; ++k) {
    if (at == byte_offset)
      return {k, true};
    const std::size_t next = at + char_width(b[at]);
    if (byte_offset < next)
      return {k, false};
    at = next;
  }
  // Reached when the offset is at or past the end: the end itself is exact, a larger one is cut to
  // the length and marked inexact.
  return {unicode_len_, byte_offset == at};
}

// Works like the byte version, but in UTF-16 units. For text that is one four-byte character,
// offset 1 falls between its two surrogates and gives index 0, not exact.
CharIndex TextChunk::utf16_offset_to_unicode(std::size_t utf16_offset) const {
  if (utf16_len_ == unicode_len_)
    return {utf16_offset, utf16_offset <= utf16_len_};
  if (utf16_offset == 0)
    return {0, true};
  const bytes::ByteView b = text_.bytes();
  std::size_t at = 0;
  std::size_t units = 0;
  for (std::size_t k = 0; k < unicode_len_; ++k) {
    if (units == utf16_offset)
      return {k, true};
    const std::size_t w = char_width(b[at]);
    const std::size_t next = units + (w == 4 ? 2 : 1);
    if (utf16_offset < next)
      return {k, false};
    units = next;
    at += w;
  }
  return {unicode_len_, utf16_offset == units};
}

std::expected<RichtextStateChunk, Utf8Error> RichtextStateChunk::try_new(bytes::BytesSlice bytes,
                                                                         common::IdFull id) {
  std::expected<TextChunk, Utf8Error> chunk = TextChunk::try_make(std::move(bytes), id);
  if (!chunk)
    return std::unexpected(chunk.error());
  return RichtextStateChunk(std::move(*chunk));
}

std::size_t RichtextStateChunk::len(PosType kind) const {
  switch (kind) {
    case PosType::Bytes:
      return bytes_len();
    case PosType::Utf16:
      return utf16_len();
    case PosType::Unicode:
    case PosType::Event:
      return unicode_len();
    case PosType::Entity:
      return entity_len();
  }
  return 0;
}

RichtextStateChunk RichtextStateChunk::slice(std::size_t start, std::size_t end) const {
  if (const TextChunk* t = text())
    return t->slice(start, end);
  // An anchor is a single entity, so 0..1 is the one range it can give.
  if (start != 0 || end != 1)
    base::panic("a style anchor sliced to " + std::to_string(start) + ".." + std::to_string(end));
  return *this;
}

RichtextStateChunk RichtextStateChunk::split(std::size_t pos) {
  TextChunk* t = text_mut();
  if (!t)
    base::panic("internal error: entered unreachable code: split of a style anchor");
  return t->split(pos);
}

// Anchors do not merge, not even with each other; merge_right and merge_left panic on them, so
// this has to be asked first.
bool RichtextStateChunk::can_merge(const RichtextStateChunk& next) const {
  const TextChunk* a = text();
  const TextChunk* b = next.text();
  return a && b && a->can_merge(*b);
}

void RichtextStateChunk::merge_right(const RichtextStateChunk& next) {
  if (!is_text() || !next.is_text())
    base::panic("internal error: entered unreachable code: merge of a style anchor");
  text_mut()->merge_right(*next.text());
}

void RichtextStateChunk::merge_left(const RichtextStateChunk& prev) {
  if (!is_text() || !prev.is_text())
    base::panic("internal error: entered unreachable code: merge of a style anchor");
  text_mut()->merge_left(*prev.text());
}

// An anchor takes up room in entity positions alone, so it adds 0 for the other kinds. In text one
// entity is one character, which leaves just bytes and UTF-16 to convert.
std::size_t entity_offset_to_pos_type_offset(PosType kind, const RichtextStateChunk& elem,
                                             std::size_t entity_offset) {
  const TextChunk* t = elem.text();
  if (!t)
    return kind == PosType::Entity ? entity_offset : 0;
  switch (kind) {
    case PosType::Bytes:
      return t->unicode_to_utf8_offset(entity_offset);
    case PosType::Utf16:
      return t->unicode_to_utf16_offset(entity_offset);
    case PosType::Unicode:
    case PosType::Event:
    case PosType::Entity:
      return entity_offset;
  }
  return entity_offset;
}

// The reverse of the conversion above. An offset that splits a character yields no result instead
// of being rounded, so the caller can treat it as having no cursor. For an anchor the offset
// passes through unchanged.
std::optional<std::size_t> pos_type_offset_to_entity_offset(PosType kind,
                                                            const RichtextStateChunk& elem,
                                                            std::size_t offset) {
  const TextChunk* t = elem.text();
  if (!t)
    return offset;
  CharIndex at;
  switch (kind) {
    case PosType::Bytes:
      at = t->utf8_offset_to_unicode(offset);
      break;
    case PosType::Utf16:
      at = t->utf16_offset_to_unicode(offset);
      break;
    case PosType::Unicode:
    case PosType::Event:
    case PosType::Entity:
      return offset;
  }
  if (!at.exact)
    return std::nullopt;
  return at.index;
}

std::string to_debug_string(const TextChunk& chunk) {
  return "TextChunk { text: " + common::debug_quoted(chunk.as_str()) +
         ", id: " + common::to_debug_string(chunk.id()) +
         ", unicode_len: " + std::to_string(chunk.unicode_len()) +
         ", utf16_len: " + std::to_string(chunk.utf16_len()) + " }";
}

std::string to_debug_string(const RichtextStateChunk& chunk) {
  if (const TextChunk* t = chunk.text())
    return "Text(" + to_debug_string(*t) + ")";
  // A chunk without text holds an anchor, so the pointer is used without a test.
  const StyleAnchor& a = *chunk.anchor();
  return std::string("Style { style: ") + to_debug_string(*a.style) +
         ", anchor_type: " + (a.anchor_type == AnchorType::Start ? "Start" : "End") + " }";
}

}  // namespace dorv::internal
