// Text chunks and style anchors: lengths in every unit, cutting, merging,
// shrinking and offset conversions, on ASCII and on multi-byte text.
#include "dorv/internal/container/richtext/text_chunk.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dorv::internal {
namespace {

using common::IdFull;

// Chunks made through separate calls do not share a buffer, which the "other buffer" case of the
// merge test depends on.
bytes::BytesSlice slice_of(std::string_view text) {
  return bytes::BytesSlice::from_bytes(bytes::view_of(text));
}

// Ids read peer, lamport, counter, so by default the first character has lamport 10 and counter
// 20.
TextChunk chunk_of(std::string_view text, IdFull id = {7, 10, 20}) {
  return TextChunk::make(slice_of(text), id);
}

TEST(TextChunk, LengthsInEveryUnit) {
  struct Case {
    const char* text;
    std::size_t unicode, utf16, bytes;
  };
  // 😀 lies above U+FFFF and takes a surrogate pair, so the last row has 1 + 2 + 1 = 4 UTF-16 units
  // and 1 + 4 + 3 = 8 bytes.
  const Case cases[] = {
      {"abc", 3, 3, 3},
      {"\xC3\xA9", 1, 1, 2},                       // é
      {"\xE4\xB8\xAD\xE6\x96\x87", 2, 2, 6},       // 中文
      {"\xF0\x9F\x98\x80", 1, 2, 4},               // 😀
      {"a\xF0\x9F\x98\x80\xE4\xB8\xAD", 3, 4, 8},  // a😀中
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RichtextStateChunk e = chunk_of(c.text);
    EXPECT_EQ(e.len(PosType::Unicode), c.unicode);
    EXPECT_EQ(e.len(PosType::Event), c.unicode);
    EXPECT_EQ(e.len(PosType::Entity), c.unicode);
    EXPECT_EQ(e.len(PosType::Utf16), c.utf16);
    EXPECT_EQ(e.len(PosType::Bytes), c.bytes);
    EXPECT_EQ(count_utf16_len(bytes::view_of(c.text)), c.utf16);
    EXPECT_EQ(count_unicode_chars(bytes::view_of(c.text)), c.unicode);
  }
}

TEST(TextChunk, InvalidUtf8IsAnErrorWithItsOffset) {
  struct Case {
    std::string bytes;
    std::size_t valid_up_to;
  };
  // The offset is where the broken sequence starts, not the byte that breaks it: in the third row
  // 0x90 at 2 is out of range after 0xF4, yet the result is 1.
  const Case cases[] = {
      {"ab\xC0\x80", 2},         // overlong NUL
      {"\xED\xA0\x80", 0},       // a surrogate
      {"x\xF4\x90\x80\x80", 1},  // above U+10FFFF
      {"\xE4\xB8", 0},           // cut short
      {"ok\x80", 2},             // a lone continuation byte
      {"\xE0\x9F\xBF", 0},       // overlong three-byte form
  };
  for (const Case& c : cases) {
    const auto made = RichtextStateChunk::try_new(slice_of(c.bytes), {});
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().valid_up_to, c.valid_up_to);
  }
  EXPECT_TRUE(RichtextStateChunk::try_new(slice_of("\xF4\x8F\xBF\xBF"), {}).has_value());
}

TEST(TextChunk, SplitOfMultiByteTextKeepsBytesAndAdvancesIds) {
  // Five characters, the second two bytes long: 6 bytes, 5 UTF-16 units.
  TextChunk left = chunk_of(
      "a\xC3\xA9"
      "bcd",
      {1, 100, 50});
  ASSERT_EQ(left.bytes_len(), 6u);
  ASSERT_EQ(left.utf16_len(), 5u);
  // The position counts characters: `left` keeps two of them in 3 bytes, and the right part's
  // lamport and counter both advance by 2, from 100 and 50 to 102 and 52.
  const TextChunk right = left.split(2);
  EXPECT_EQ(left.as_str(), "a\xC3\xA9");
  EXPECT_EQ(left.bytes_len(), 3u);
  EXPECT_EQ(left.unicode_len(), 2u);
  EXPECT_EQ(right.as_str(), "bcd");
  EXPECT_EQ(right.bytes_len(), 3u);
  EXPECT_EQ(right.id(), (IdFull{1, 102, 52}));
}

TEST(TextChunk, SliceAdvancesIdsAndCountsUtf16) {
  const TextChunk c = chunk_of(
      "a\xF0\x9F\x98\x80"
      "b\xE4\xB8\xAD",
      {3, 5, 9});
  // The range is in characters with the end excluded, so it holds 😀 and b, 2 + 1 UTF-16 units, and
  // the ids advance by the one character skipped.
  const TextChunk mid = c.slice(1, 3);
  EXPECT_EQ(mid.as_str(),
            "\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(mid.utf16_len(), 3u);
  EXPECT_EQ(mid.id(), (IdFull{3, 6, 10}));
  EXPECT_EQ(c.slice(0, 4), c);
}

TEST(TextChunk, MergeNeedsOneBufferAdjacentBytesAndContinuingIds) {
  bytes::AppendOnlyBytes buffer;
  buffer.push_slice(bytes::view_of("hello world"));
  const auto part = [&buffer](std::size_t from, std::size_t to, IdFull id) {
    return TextChunk::make(buffer.slice(from, to), id);
  };
  // Five characters from lamport 10 and counter 0, so a chunk that continues it must begin at
  // lamport 15, counter 5 and byte 5 of the same buffer.
  const TextChunk a = part(0, 5, {1, 10, 0});
  struct Case {
    const char* what;
    TextChunk next;
    bool merges;
  };
  const Case cases[] = {
      {"continuing", part(5, 11, {1, 15, 5}), true},
      {"counter gap", part(5, 11, {1, 15, 6}), false},
      {"lamport gap", part(5, 11, {1, 16, 5}), false},
      {"other peer", part(5, 11, {2, 15, 5}), false},
      {"bytes apart", part(6, 11, {1, 15, 5}), false},
      {"other buffer", chunk_of(" world", {1, 15, 5}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(a.can_merge(c.next), c.merges);
    EXPECT_EQ(RichtextStateChunk(a).can_merge(RichtextStateChunk(c.next)), c.merges);
  }
  TextChunk right = a;
  right.merge_right(cases[0].next);
  EXPECT_EQ(right.as_str(), "hello world");
  EXPECT_EQ(right.unicode_len(), 11u);
  // Joins from the other side: `a` goes in front of " world", and the result must not depend on
  // which chunk did the merging.
  TextChunk left = cases[0].next;
  left.merge_left(a);
  EXPECT_EQ(left, right);
}

TEST(TextChunk, DeleteByEntityIndex) {
  struct Case {
    std::size_t offset, len;
    const char* kept;
    std::optional<std::string> right;
    std::int32_t kept_counter;
  };
  // "ab😀d": counters 20..23.
  const std::string text =
      "ab\xF0\x9F\x98\x80"
      "d";
  // A cut in the middle keeps the left part and returns the right one. A cut at the front keeps
  // the tail in the chunk itself, so 0+2 returns no right part and the chunk now starts at counter
  // 22.
  const Case cases[] = {
      {1, 2, "a", "d", 20},
      {0, 4, "", std::nullopt, 20},
      {0, 2,
       "\xF0\x9F\x98\x80"
       "d",
       std::nullopt, 22},
      {2, 2, "ab", std::nullopt, 20},
      {3, 5, "ab\xF0\x9F\x98\x80", std::nullopt, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.len));
    TextChunk t = chunk_of(text, {4, 10, 20});
    const auto [right, removed] = t.delete_by_entity_index(c.offset, c.len);
    // The count is the length asked for, even past the end: 3+5 reaches only the last character
    // but still gives 5.
    EXPECT_EQ(removed, c.len);
    EXPECT_EQ(t.as_str(), c.kept);
    EXPECT_EQ(t.unicode_len(), count_unicode_chars(bytes::view_of(c.kept)));
    EXPECT_EQ(t.utf16_len(), count_utf16_len(bytes::view_of(c.kept)));
    EXPECT_EQ(t.id().counter, c.kept_counter);
    // Lamport and counter start at 10 and 20 and advance together, so their gap stays 10: counter
    // 22 goes with lamport 12.
    EXPECT_EQ(t.id().lamport, static_cast<std::uint32_t>(c.kept_counter - 10));
    ASSERT_EQ(right.has_value(), c.right.has_value());
    if (right) {
      EXPECT_EQ(right->as_str(), *c.right);
      EXPECT_EQ(right->id(), (IdFull{4, 13, 23}));
    }
  }
}

TEST(TextChunk, OffsetConversionsRoundDownInsideCharacters) {
  // "a😀中": bytes a=0, 😀=1..5, 中=5..8; UTF-16 a=0, 😀=1..3, 中=3.
  const TextChunk t = chunk_of("a\xF0\x9F\x98\x80\xE4\xB8\xAD");
  struct Case {
    std::size_t offset;
    CharIndex from_bytes;
    CharIndex from_utf16;
  };
  // The flag tells whether the offset falls on a character boundary. Offset 3 is inside 😀 in
  // bytes, giving {1, false}, but starts 中 in UTF-16, giving {2, true}.
  const Case cases[] = {
      {0, {0, true}, {0, true}},   {1, {1, true}, {1, true}},  {2, {1, false}, {1, false}},
      {3, {1, false}, {2, true}},  {4, {1, false}, {3, true}}, {5, {2, true}, {3, false}},
      {6, {2, false}, {3, false}}, {8, {3, true}, {3, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(t.utf8_offset_to_unicode(c.offset), c.from_bytes);
    // The text has 4 UTF-16 units, so larger offsets are checked as bytes alone.
    if (c.offset <= 4) {
      EXPECT_EQ(t.utf16_offset_to_unicode(c.offset), c.from_utf16);
    }
  }
  const RichtextStateChunk e = t;
  // Inside a character this conversion gives nullopt instead of rounding down: UTF-16 offset 2
  // splits the pair of 😀, while 3 is its end.
  EXPECT_EQ(pos_type_offset_to_entity_offset(PosType::Utf16, e, 2), std::nullopt);
  EXPECT_EQ(pos_type_offset_to_entity_offset(PosType::Utf16, e, 3), 2u);
  EXPECT_EQ(pos_type_offset_to_entity_offset(PosType::Bytes, e, 3), std::nullopt);
  EXPECT_EQ(pos_type_offset_to_entity_offset(PosType::Bytes, e, 5), 2u);
  EXPECT_EQ(pos_type_offset_to_entity_offset(PosType::Unicode, e, 2), 2u);
  const std::size_t byte_at[] = {0, 1, 5, 8};
  const std::size_t utf16_at[] = {0, 1, 3, 4};
  for (std::size_t k = 0; k <= 3; ++k) {
    EXPECT_EQ(entity_offset_to_pos_type_offset(PosType::Entity, e, k), k);
    EXPECT_EQ(entity_offset_to_pos_type_offset(PosType::Bytes, e, k), byte_at[k]);
    EXPECT_EQ(entity_offset_to_pos_type_offset(PosType::Utf16, e, k), utf16_at[k]);
  }
}

TEST(StyleAnchor, CountsOneEntityAndNothingElse) {
  auto op = std::make_shared<const StyleOp>(StyleOp{1, 2, 3, "bold", true, {}});
  const RichtextStateChunk anchor = RichtextStateChunk::new_style(op, AnchorType::Start);
  EXPECT_EQ(anchor.len(PosType::Entity), 1u);
  for (const PosType k : {PosType::Bytes, PosType::Unicode, PosType::Utf16, PosType::Event}) {
    EXPECT_EQ(anchor.len(k), 0u);
    // Stepping past the anchor adds nothing in units where it has no width; only the Entity offset
    // moves to 1.
    EXPECT_EQ(entity_offset_to_pos_type_offset(k, anchor, 1), 0u);
  }
  EXPECT_EQ(entity_offset_to_pos_type_offset(PosType::Entity, anchor, 1), 1u);
  EXPECT_EQ(anchor.slice(0, 1), anchor);
  EXPECT_FALSE(anchor.can_merge(anchor));
}

TEST(StrSlice, SplitsAtCharacters) {
  const StrSlice s = StrSlice::new_from_str("x\xE4\xB8\xAD\xF0\x9F\x98\x80y");
  EXPECT_EQ(s.len_unicode(), 4u);
  const auto [a, b] = s.split_at_unicode_pos(2);
  EXPECT_EQ(a.as_str(), "x\xE4\xB8\xAD");
  EXPECT_EQ(b.as_str(), "\xF0\x9F\x98\x80y");
  // A position past the four characters yields the whole text and an empty rest.
  const auto [all, none] = s.split_at_unicode_pos(9);
  EXPECT_EQ(all.as_str(), s.as_str());
  EXPECT_TRUE(none.as_str().empty());
}

}  // namespace
}  // namespace dorv::internal
