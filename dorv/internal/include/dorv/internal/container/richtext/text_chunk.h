// The elements of rich text: runs of characters (`TextChunk`) and the style
// anchors that open and close styled ranges, one `RichtextStateChunk` each;
// the units positions are counted in (`PosType`); and the conversion of an
// offset inside one element between those units.
//
// A chunk views a range of a shared append-only buffer: slicing, splitting
// and merging move offsets and never copy text. Character k of a chunk has
// the chunk's peer, counter + k and Lamport time + k, so text typed in one
// go by one peer stays one chunk. Offsets inside a chunk are character
// offsets; chunks whose byte length (or UTF-16 length) equals their
// character count take the direct path instead of walking the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "dorv/bytes/bytes.h"
#include "dorv/common/ids.h"
#include "dorv/internal/container/richtext/style.h"

namespace dorv::internal {

// The unit of a text position. An event index is a character index; an
// entity index counts characters plus one per style anchor.
enum class PosType : std::uint8_t { Bytes, Unicode, Utf16, Event, Entity };
inline constexpr std::size_t kPosTypeCount = 5;

// The bytes are not UTF-8; the first `valid_up_to` bytes are.
struct Utf8Error {
  std::size_t valid_up_to = 0;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// The UTF-16 length and the character count of valid UTF-8 text.
std::size_t count_utf16_len(bytes::ByteView text);
std::size_t count_unicode_chars(bytes::ByteView text);

// A position inside a chunk given in bytes or UTF-16 units, as a character
// index: exact on a character boundary, else the character it falls inside
// (or the character count, past the end).
struct CharIndex {
  std::size_t index = 0;
  bool exact = true;
  friend bool operator==(const CharIndex&, const CharIndex&) = default;
};

// A text over a range of a shared append-only buffer.
class StrSlice {
 public:
  StrSlice() = default;
  explicit StrSlice(bytes::BytesSlice bytes) : bytes_(std::move(bytes)) {}
  // A copy of `text` in a buffer of its own.
  static StrSlice new_from_str(std::string_view text);

  const bytes::BytesSlice& bytes() const { return bytes_; }
  std::string_view as_str() const { return bytes_.as_str(); }
  std::size_t len_bytes() const { return bytes_.size(); }
  std::size_t len_unicode() const { return count_unicode_chars(bytes_.bytes()); }
  // The first n characters and the rest; fewer than n characters: all of it
  // and nothing.
  std::pair<StrSlice, StrSlice> split_at_unicode_pos(std::size_t n) const;

 private:
  bytes::BytesSlice bytes_;
};

class TextChunk {
 public:
  // An empty chunk over no buffer: the value of a pure deletion.
  TextChunk() = default;
  // `bytes` must be valid UTF-8 (anything else stops the program).
  static TextChunk make(bytes::BytesSlice bytes, common::IdFull id);
  static std::expected<TextChunk, Utf8Error> try_make(bytes::BytesSlice bytes, common::IdFull id);

  const bytes::BytesSlice& bytes() const { return text_; }
  std::string_view as_str() const { return text_.as_str(); }
  const common::IdFull& id() const { return id_; }
  std::uint32_t unicode_len() const { return unicode_len_; }
  std::uint32_t utf16_len() const { return utf16_len_; }
  std::uint32_t bytes_len() const { return static_cast<std::uint32_t>(text_.size()); }
  bool empty() const { return unicode_len_ == 0; }
  std::size_t rle_len() const { return unicode_len_; }
  bool is_ascii() const { return bytes_len() == unicode_len_; }

  // Characters [start, end), start < end <= unicode_len.
  TextChunk slice(std::size_t start, std::size_t end) const;
  // Keeps [0, pos), answers [pos, unicode_len); 0 < pos < unicode_len.
  TextChunk split(std::size_t pos);
  // `next` continues this chunk in its buffer, peer, counters and Lamport
  // times.
  bool can_merge(const TextChunk& next) const;
  void merge_right(const TextChunk& next);
  void merge_left(const TextChunk& prev);
  // Removes characters [offset, offset + len) (clipped at the end); answers
  // the part after them when they lay strictly inside, and `len`.
  std::pair<std::optional<TextChunk>, std::size_t> delete_by_entity_index(std::size_t offset,
                                                                          std::size_t len);

  CharIndex utf8_offset_to_unicode(std::size_t byte_offset) const;
  CharIndex utf16_offset_to_unicode(std::size_t utf16_offset) const;
  // The byte offset and the UTF-16 offset of character k (k <= unicode_len).
  std::size_t unicode_to_utf8_offset(std::size_t k) const;
  std::size_t unicode_to_utf16_offset(std::size_t k) const;

  friend bool operator==(const TextChunk&, const TextChunk&) = default;

 private:
  TextChunk(bytes::BytesSlice text, common::IdFull id, std::uint32_t unicode_len,
            std::uint32_t utf16_len)
      : text_(std::move(text)), id_(id), unicode_len_(unicode_len), utf16_len_(utf16_len) {}

  bytes::BytesSlice text_;
  common::IdFull id_;
  std::uint32_t unicode_len_ = 0;
  std::uint32_t utf16_len_ = 0;
};

// A style anchor: where `style` opens (Start) or closes (End).
struct StyleAnchor {
  SharedStyleOp style;
  AnchorType anchor_type = AnchorType::Start;
  friend bool operator==(const StyleAnchor& a, const StyleAnchor& b) {
    return a.anchor_type == b.anchor_type && same_style_op(a.style, b.style);
  }
};

class RichtextStateChunk {
 public:
  RichtextStateChunk() = default;
  RichtextStateChunk(TextChunk text) : v_(std::move(text)) {}        // NOLINT: an element is either
  RichtextStateChunk(StyleAnchor anchor) : v_(std::move(anchor)) {}  // NOLINT
  static RichtextStateChunk new_style(SharedStyleOp style, AnchorType anchor_type) {
    return RichtextStateChunk(StyleAnchor{std::move(style), anchor_type});
  }
  // A text element, or the UTF-8 error of bytes from outside.
  static std::expected<RichtextStateChunk, Utf8Error> try_new(bytes::BytesSlice bytes,
                                                              common::IdFull id);

  bool is_text() const { return std::holds_alternative<TextChunk>(v_); }
  bool is_style() const { return !is_text(); }
  const TextChunk* text() const { return std::get_if<TextChunk>(&v_); }
  TextChunk* text_mut() { return std::get_if<TextChunk>(&v_); }
  const StyleAnchor* anchor() const { return std::get_if<StyleAnchor>(&v_); }

  // Lengths in each unit: an anchor is 1 entity and nothing else.
  std::size_t entity_len() const { return is_text() ? text()->unicode_len() : 1; }
  std::size_t unicode_len() const { return is_text() ? text()->unicode_len() : 0; }
  std::size_t bytes_len() const { return is_text() ? text()->bytes_len() : 0; }
  std::size_t utf16_len() const { return is_text() ? text()->utf16_len() : 0; }
  std::size_t len(PosType kind) const;

  // The element operations of the trees that hold elements; they measure
  // in entities.
  std::size_t rle_len() const { return entity_len(); }
  RichtextStateChunk slice(std::size_t start, std::size_t end) const;
  RichtextStateChunk split(std::size_t pos);
  bool can_merge(const RichtextStateChunk& next) const;
  void merge_right(const RichtextStateChunk& next);
  void merge_left(const RichtextStateChunk& prev);

  friend bool operator==(const RichtextStateChunk&, const RichtextStateChunk&) = default;

 private:
  std::variant<TextChunk, StyleAnchor> v_;
};

// An entity offset inside `elem` in `kind`: for an anchor the offset itself
// in Entity and 0 otherwise; for text the offset in characters, its byte
// offset, or its UTF-16 offset.
std::size_t entity_offset_to_pos_type_offset(PosType kind, const RichtextStateChunk& elem,
                                             std::size_t entity_offset);
// An offset strictly inside `elem` in `kind` as an entity offset; none when a
// byte or UTF-16 offset falls inside a character.
std::optional<std::size_t> pos_type_offset_to_entity_offset(PosType kind,
                                                            const RichtextStateChunk& elem,
                                                            std::size_t offset);

std::string to_debug_string(const TextChunk& chunk);
std::string to_debug_string(const RichtextStateChunk& chunk);

}  // namespace dorv::internal
