// The delta rope over rich text elements: chunks that continue each other
// join, anchors never do; replacements that cancel inserted text; item
// splits of text; and random compositions of text and anchors against the
// same replacements on a plain sequence.
#include "dorv/internal/container/richtext/richtext_delta.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../../delta/delta_model.h"
#include "dorv/btree/check.h"
#include "richtext_fixture.h"

namespace dorv::internal {
namespace {

using test::Typist;

// The elements of a value: its characters, "|" for an anchor.
std::vector<std::string> elements(const RichtextStateChunk& v) {
  // Breaks text into whole characters so that a value can be set beside a plain sequence element
  // by element; an anchor takes one element, as it does in the rope's length.
  std::vector<std::string> out;
  if (v.is_style()) {
    out.push_back("|");
    return out;
  }
  const std::string_view s = v.text()->as_str();
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<std::uint8_t>(s[i]);
    // The first byte of a UTF-8 character gives its width: 0x61 gives 1, 0xC3 gives 2, 0xE4 gives
    // 3, 0xF0 gives 4. Stepping by the full width keeps the next read on a first byte again,
    // provided the text is valid UTF-8.
    const std::size_t w = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.emplace_back(s.substr(i, w));
    i += w;
  }
  return out;
}

// R3, I"ab"-2 (text) or I|-0 (an anchor).
std::string shape(const RichtextDelta& rope) {
  std::string out;
  rope.iter([&out](const RichtextDeltaItem& i) {
    if (!out.empty())
      out += " ";
    if (const auto* r = i.as_retain()) {
      out += "R" + std::to_string(r->len);
      return;
    }
    const auto* r = i.as_replace();
    out += "I";
    out += r->value.is_style() ? std::string("|")
                               : "\"" + std::string(r->value.text()->as_str()) + "\"";
    out += "-" + std::to_string(r->delete_count);
  });
  return out;
}

// Successive calls with one Typist give adjacent bytes and consecutive ids, which is what lets two
// chunks join; a skip between them breaks the ids.
RichtextStateChunk text(Typist& t, std::string_view s) {
  auto [bytes, id] = t.next(s);
  return TextChunk::make(std::move(bytes), id);
}

RichtextStateChunk anchor() {
  return RichtextStateChunk::new_style(test::make_style(1, 0), AnchorType::Start);
}

TEST(RichtextDelta, ComposeReplaceOnText) {
  Typist t;
  {
    // Deleting the inserted b cancels it.
    RichtextDelta rope;
    rope.push_insert(text(t, "ab"));
    std::size_t index = 1;
    // The b exists in the rope alone, so removing it leaves nothing to delete from the old
    // sequence and the count stays 0. The value is empty, so index does not move.
    rope._compose_replace(index, RichtextStateChunk(), 1);
    EXPECT_EQ(shape(rope), "I\"a\"-0");
    EXPECT_EQ(index, 1u);
  }
  {
    // Two retained elements become deletions, two more delete past them.
    RichtextDelta rope;
    rope.push_retain(2);
    std::size_t index = 0;
    // The count of 4 is the two retained elements plus two beyond the end of the rope. The index
    // moves past the one inserted character, from 0 to 1.
    rope._compose_replace(index, text(t, "x"), 4);
    EXPECT_EQ(shape(rope), "I\"x\"-4");
    EXPECT_EQ(index, 1u);
  }
}

TEST(RichtextDelta, PushesJoinContinuingText) {
  Typist t;
  RichtextDelta rope;
  rope.push_insert(text(t, "he"));
  rope.push_insert(text(t, "llo"));
  // An empty text leaves no item behind.
  rope.push_insert(RichtextStateChunk(TextChunk()));
  EXPECT_EQ(shape(rope), "I\"hello\"-0");
  rope.push_insert(anchor());
  rope.push_insert(anchor());
  EXPECT_EQ(shape(rope), "I\"hello\"-0 I|-0 I|-0");
  // The deletion is taken up by the last anchor's item, while the retain of 0 adds nothing. After
  // R1 there is no replacement to take up the next deletion, so it gets an item with empty text.
  rope.push_delete(2);
  rope.push_retain(0);
  rope.push_retain(1);
  rope.push_delete(1);
  EXPECT_EQ(shape(rope), "I\"hello\"-0 I|-0 I|-2 R1 I\"\"-1");
  // Five characters, two anchors and one retained element make 8; deletions add no length.
  EXPECT_EQ(rope.len(), 8u);
  t.skip(1);
  rope.push_insert(text(t, "z"));
  EXPECT_EQ(shape(rope), "I\"hello\"-0 I|-0 I|-2 R1 I\"\"-1 I\"z\"-0");
}

TEST(RichtextDelta, SplitOfTextItems) {
  Typist t;
  RichtextDeltaItem item = RichtextDeltaItem::replace(text(t, "abc"), {}, 2);
  // An item measures its value first and its deletions after it. A cut at 1 falls in the text, so
  // both deletions go with the right part.
  RichtextDeltaItem rest = item.split(1);
  EXPECT_EQ(item.as_replace()->value.text()->as_str(), "a");
  EXPECT_EQ(item.as_replace()->delete_count, 0u);
  EXPECT_EQ(rest.as_replace()->value.text()->as_str(), "bc");
  EXPECT_EQ(rest.as_replace()->delete_count, 2u);
  RichtextDeltaItem whole = RichtextDeltaItem::replace(text(t, "abc"), {}, 2);
  // Position 4 is past the three characters and one deletion in, so the text and one deletion stay
  // on the left and the other deletion goes right with empty text.
  RichtextDeltaItem deletion = whole.split(4);
  EXPECT_EQ(whole.as_replace()->value.text()->as_str(), "abc");
  EXPECT_EQ(whole.as_replace()->delete_count, 1u);
  EXPECT_TRUE(deletion.as_replace()->value.text()->empty());
  EXPECT_EQ(deletion.as_replace()->delete_count, 1u);
}

TEST(RichtextDeltaModel, RandomCompositionsAgreeWithAPlainSequence) {
  // Each old element has a name of its own that no typed character or anchor can equal, so a
  // retain or deletion that is off by one shows up in the comparison.
  std::vector<std::string> old;
  for (int i = 0; i < 3000; ++i)
    old.push_back("#" + std::to_string(i));
  const std::function<std::vector<std::string>(const RichtextStateChunk&)> of = elements;
  static const char* const pool[] = {"a", "b", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
  for (const std::uint32_t seed : {3u, 8u, 100u, 4242u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Typist t;
    RichtextDelta rope;
    std::vector<std::string> model = old;
    std::size_t typed_at = 0;
    for (int step = 0; step < 1500; ++step) {
      const bool typing = rng() % 2 == 0;
      // The index can be up to two past the rope's length, which covers edits in the part of the
      // old sequence that the rope does not mention yet.
      std::size_t index = typing ? std::min(typed_at, rope.len() + 2) : rng() % (rope.len() + 3);
      RichtextStateChunk value;
      // About a sixth of the values are anchors and another sixth stay empty; an empty value makes
      // the step a pure deletion, or no change at all when del is 0.
      if (rng() % 6 == 0) {
        value = anchor();
      } else if (rng() % 5 != 0) {
        std::string s;
        for (std::size_t n = 1 + rng() % 3; n > 0; --n)
          s += pool[rng() % std::size(pool)];
        if (rng() % 3 == 0)
          t.skip(1);
        value = text(t, s);
      }
      const std::size_t del = typing ? 0 : rng() % 5;
      const std::vector<std::string> inserted =
          value.entity_len() ? elements(value) : std::vector<std::string>{};
      // _compose_replace moves index past the inserted value, so the model needs the position from
      // before the call.
      const std::size_t before = index;
      if (rng() % 4 == 0 && value.entity_len() > 0 && del == 0) {
        rope.insert_value(index, value);
      } else {
        rope._compose_replace(index, value, del);
        ASSERT_EQ(index, before + inserted.size());
      }
      delta::test::replace(model, before, inserted, del);
      typed_at = before + inserted.size();
      // The rope is applied to the untouched old sequence, so every step checks the whole
      // composition so far and not just the last edit.
      ASSERT_EQ(delta::test::apply(rope, old, of), model) << "step " << step << " " << shape(rope);
      ASSERT_EQ(btree::find_violation(rope.tree()), std::nullopt);
      rope.iter([](const RichtextDeltaItem& i) { ASSERT_FALSE(i.is_empty()); });
    }
  }
}

}  // namespace
}  // namespace dorv::internal
