// The rich text state on small texts: where typed text lands among style
// anchors, the finders at element boundaries, conversions with characters
// above U+FFFF, deletion around anchors, entity ranges and the cursor cache.
#include "dorv/internal/container/richtext/richtext_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorv/btree/check.h"
#include "richtext_fixture.h"

namespace dorv::internal {
namespace {

using test::make_style;
using test::Typist;

constexpr std::uint8_t kBefore = TextStyleInfoFlag::EXPAND_BEFORE;
constexpr std::uint8_t kAfter = TextStyleInfoFlag::EXPAND_AFTER;

// "ab" with a style over "b": a Start b End.
struct Marked {
  RichtextState state;
  Typist typist;
  Marked(std::size_t start, std::size_t end, SharedStyleOp style) {
    typist.type(state, 0, "ab");
    state.mark_with_entity_index(start, end, style);
  }
};

TEST(RichtextPlacement, TypedTextAroundAnchors) {
  struct Case {
    const char* what;
    std::size_t mark_start, mark_end;  // over "ab", entity indexes
    std::uint8_t flags;
    common::DorvValue value;
    std::size_t typed_at;  // character position
    std::size_t entity;    // where the text goes
    const char* text;      // the text afterwards
  };
  const Case cases[] = {
      // a S b E: at 2, an End that expands after keeps the text inside.
      {"end expands after", 1, 2, kAfter, true, 2, 3, "abx"},
      {"end does not expand after", 1, 2, 0, true, 2, 4, "abx"},
      // a S b E: at 1, a Start that expands before takes the text in.
      {"start expands before", 1, 2, kBefore, true, 1, 2, "axb"},
      {"start does not expand before", 1, 2, 0, true, 1, 1, "axb"},
      {"null start stays after text", 1, 2, kBefore | kAfter, common::DorvValue(), 1, 1, "axb"},
      {"false start stays after text", 1, 2, kBefore | kAfter, false, 1, 1, "axb"},
      // S a E b: the leading run at position 0.
      {"leading start expands before", 0, 1, kBefore, true, 0, 1, "xab"},
      {"leading start does not", 0, 1, kAfter, true, 0, 0, "xab"},
      // Text right after text, no anchors.
      {"inside plain text", 1, 2, kBefore | kAfter, true, 0, 0, "xab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Marked m(c.mark_start, c.mark_end, make_style(1, c.flags, c.value));
    for (const bool cached : {true, false}) {
      RichtextState copy = RichtextState::from_chunks([&m] {
        std::vector<RichtextStateChunk> all;
        m.state.iter([&all](const RichtextStateChunk& e) { all.push_back(e); });
        return all;
      }());
      copy.set_cursor_cache_enabled(cached);
      EXPECT_EQ(copy.get_entity_index_for_text_insert(c.typed_at, PosType::Unicode).first,
                c.entity);
    }
    EXPECT_EQ(m.typist.type(m.state, c.typed_at, "x"), c.entity);
    EXPECT_EQ(m.state.to_string(), c.text);
  }
}

TEST(RichtextPlacement, CachedPlacementAtAStyleEdgeFollowsTheAnchors) {
  // "ab[cd]ef" with a bold that expands after, "ef" put after its End
  // anchor; the cache points at "ef" after typing at the end. Typing between
  // d and e must still go before the End anchor, inside the bold.
  RichtextState state;
  Typist t;
  t.type(state, 0, "abcd");
  state.mark_with_entity_index(2, 4, make_style(1, kAfter));
  t.skip(5);
  t.insert(state, 6, "ef");
  t.type(state, 6, "g");
  EXPECT_EQ(state.get_entity_index_for_text_insert(4, PosType::Unicode).first, 5u);
  t.type(state, 4, "x");
  EXPECT_EQ(state.to_string(), "abcdxefg");
  EXPECT_NE(state.style_ranges()->get_styles_for_insert(6).get("bold"), nullptr);
}

TEST(RichtextState, ConsecutiveTypingGrowsOneChunk) {
  RichtextState state;
  Typist t;
  std::size_t pos = 0;
  for (const char* piece : {"h", "\xC3\xA9", "l", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "o"}) {
    t.type(state, pos, piece);
    ++pos;
  }
  std::size_t leaves = 0;
  state.iter([&leaves](const RichtextStateChunk&) { ++leaves; });
  EXPECT_EQ(leaves, 1u);
  EXPECT_EQ(state.to_string(), "h\xC3\xA9l\xE4\xB8\xAD\xF0\x9F\x98\x80o");
  EXPECT_EQ(state.get_cache_leaf_start_index(PosType::Entity), 0u);
}

TEST(RichtextFinders, BoundariesAndTrailingAnchors) {
  RichtextState state;
  Typist t;
  t.type(state, 0, "ab");
  // "ab" then one anchor as the last element.
  state.insert_elem_at_entity_index(
      2, RichtextStateChunk::new_style(make_style(1, 0), AnchorType::Start));
  const auto query = [&state](auto finder) {
    const auto found = state.tree().query_with_finder_return(finder).first;
    const RichtextStateChunk& e = *state.tree().get_elem(found->cursor.leaf);
    return std::tuple{e.is_style(), found->cursor.offset, found->found};
  };
  EXPECT_EQ(query(IndexQuery<PosType::Unicode>(2)), std::tuple(true, 1u, false));
  EXPECT_EQ(query(IndexQuery<PosType::Entity>(2)), std::tuple(true, 0u, true));
  EXPECT_EQ(query(IndexQuery<PosType::Entity>(3)), std::tuple(true, 1u, false));
  EXPECT_EQ(query(IndexQuery<PosType::Unicode>(1)), std::tuple(false, 1u, true));

  RichtextState text_last;
  t.type(text_last, 0, "a\xC3\xA9");
  const auto found =
      text_last.tree().query_with_finder_return(IndexQuery<PosType::Unicode>(2)).first;
  EXPECT_EQ(found->cursor.offset, 2u);
  EXPECT_FALSE(found->found);
  // A byte offset inside "é" gives its index, found.
  const auto inside =
      text_last.tree().query_with_finder_return(IndexQuery<PosType::Bytes>(2)).first;
  EXPECT_EQ(inside->cursor.offset, 1u);
  EXPECT_TRUE(inside->found);
}

TEST(RichtextFinders, EntityIndexOfTheSecondChunk) {
  RichtextState state;
  Typist t;
  t.type(state, 0, "abc");
  state.insert_elem_at_entity_index(
      3, RichtextStateChunk::new_style(make_style(1, 0), AnchorType::End));
  state.insert_elem_at_entity_index(
      3, RichtextStateChunk::new_style(make_style(1, 0), AnchorType::Start));
  t.skip(1);
  t.insert(state, 5, "de");
  const auto [found, q] = state.tree().query_with_finder_return(IndexQuery<PosType::Unicode>(3));
  EXPECT_EQ(q.entity_index(), 5u);
  EXPECT_EQ(found->cursor.offset, 0u);
  EXPECT_EQ(state.tree().get_elem(found->cursor.leaf)->text()->as_str(), "de");
}

TEST(RichtextState, ConversionsAboveTheBasicPlane) {
  RichtextState state;
  Typist t;
  t.type(state, 0,
         "\xF0\x9F\x98\x80"
         "a\xF0\x9F\x98\x80");  // 😀a😀
  EXPECT_EQ(state.len(PosType::Utf16), 5u);
  EXPECT_EQ(state.len(PosType::Bytes), 9u);
  EXPECT_EQ(state.len(PosType::Unicode), 3u);
  struct Case {
    std::size_t event;
    std::size_t utf16, bytes;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{1, 2, 4}, Case{2, 3, 5}, Case{3, 5, 9}}) {
    EXPECT_EQ(state.event_index_to_index(c.event, PosType::Utf16), c.utf16);
    EXPECT_EQ(state.event_index_to_index(c.event, PosType::Bytes), c.bytes);
    EXPECT_EQ(state.index_to_event_index(c.utf16, PosType::Utf16), c.event);
    EXPECT_EQ(state.index_to_event_index(c.bytes, PosType::Bytes), c.event);
  }
  // Inside a surrogate pair: rounds down; the cache treats it as a miss.
  EXPECT_EQ(state.index_to_event_index(1, PosType::Utf16), 0u);
  EXPECT_EQ(state.index_to_event_index(6, PosType::Bytes), 2u);
  EXPECT_EQ(state.try_get_cache_or_clean(4, PosType::Utf16), std::nullopt);
  EXPECT_EQ(state.get_cache_leaf_start_index(PosType::Utf16), std::nullopt);
}

TEST(RichtextState, DeletingAroundAnEndAnchorDropsTheStyleBeforeTheRange) {
  RichtextState state;
  Typist t;
  t.type(state, 0, "abcdef");
  // a S b c d E e f
  state.mark_with_entity_index(1, 4, make_style(1, 0));
  std::string drained;
  const DrainOutcome out =
      state.drain_by_entity_index(4, 3, [&drained](const RichtextStateChunk& e) {
        drained += e.is_text() ? std::string(e.text()->as_str()) : std::string("|");
      });
  EXPECT_EQ(out, (DrainOutcome{3, 5}));
  EXPECT_EQ(drained, "d|e");
  EXPECT_EQ(state.to_string(), "abcf");
  // a S b c f: nothing is bold any more.
  for (std::size_t pos = 0; pos <= state.len_entity(); ++pos)
    EXPECT_EQ(state.style_ranges()->get_styles_for_insert(pos).get("bold"), nullptr) << pos;
  state.iter_with_styles([](std::string_view, const Styles& s) { EXPECT_TRUE(s.empty()); });
  EXPECT_EQ(btree::find_violation(state.tree()), std::nullopt);
}

TEST(RichtextState, DrainInsideOneElement) {
  struct Case {
    std::size_t pos, len;
    const char* left;
    DrainOutcome out;
  };
  for (const Case& c : {Case{1, 2, "ad", {1, 3}}, Case{0, 4, "", {0, 4}}, Case{3, 1, "abc", {3, 4}},
                        Case{2, 0, "abcd", {2, 2}}}) {
    RichtextState state;
    Typist t;
    t.type(state, 0, "abcd");
    EXPECT_EQ(state.drain_by_entity_index(c.pos, c.len), c.out);
    EXPECT_EQ(state.to_string(), c.left);
    EXPECT_EQ(btree::find_violation(state.tree()), std::nullopt);
  }
}

TEST(RichtextState, TextEntityRangesNeverJoinAcrossAnAnchor) {
  RichtextState state;
  Typist t;
  t.type(state, 0, "abcd");
  EXPECT_EQ(state.get_text_entity_ranges(0, 4, PosType::Unicode).to_vector(),
            (std::vector<TextEntityRange>{{{1, 0}, 0, 4, 4}}));
  state.insert_elem_at_entity_index(
      2, RichtextStateChunk::new_style(make_style(1, 0), AnchorType::Start));
  EXPECT_EQ(state.get_text_entity_ranges(0, 4, PosType::Unicode).to_vector(),
            (std::vector<TextEntityRange>{{{1, 0}, 0, 2, 2}, {{1, 2}, 3, 5, 2}}));
  EXPECT_EQ(state.get_text_entity_ranges(1, 2, PosType::Unicode).to_vector(),
            (std::vector<TextEntityRange>{{{1, 1}, 1, 2, 1}, {{1, 2}, 3, 4, 1}}));
  EXPECT_TRUE(state.get_text_entity_ranges(1, 4, PosType::Unicode).empty());
  EXPECT_TRUE(state.get_text_entity_ranges(1, 0, PosType::Unicode).empty());
  EXPECT_TRUE(RichtextState().get_text_entity_ranges(0, 1, PosType::Unicode).empty());
}

TEST(RichtextState, InsertElemAnswersTheEventIndexAndStyles) {
  Marked m(1, 2, make_style(1, kAfter));  // a S b E
  const auto [event, styles] = m.state.insert_elem_at_entity_index(
      2, RichtextStateChunk::new_style(make_style(2, 0, true, "italic"), AnchorType::Start));
  EXPECT_EQ(event, 1u);
  EXPECT_EQ(styles.styles.count(StyleKey{"bold"}), 1u);
  EXPECT_EQ(m.state.len_entity(), 5u);
}

TEST(RichtextState, CursorToEventIndexWithAndWithoutTheCache) {
  RichtextState state;
  Typist t;
  t.type(state, 0,
         "a\xF0\x9F\x98\x80"
         "c");
  // a S 😀c, then "xy" after it in a leaf of its own (its ids do not continue).
  state.insert_elem_at_entity_index(
      1, RichtextStateChunk::new_style(make_style(1, 0), AnchorType::Start));
  t.skip(1);
  auto [bytes, id] = t.next("xy");
  const btree::Cursor placed = state.insert_at_entity_index(4, std::move(bytes), id);
  EXPECT_EQ(state.tree().get_elem(placed.leaf)->text()->as_str(), "xy");
  // The cached leaf answers from its start index; another leaf by a walk.
  EXPECT_EQ(state.cursor_to_event_index_cached({placed.leaf, 1}), 4u);
  EXPECT_EQ(state.get_cache_leaf_start_index(PosType::Event), 3u);
  const auto found = state.tree().query_with_finder_return(IndexQuery<PosType::Unicode>(2)).first;
  EXPECT_EQ(state.cursor_to_event_index_cached(found->cursor), 2u);
  EXPECT_EQ(state.get_index_from_cursor(found->cursor, PosType::Utf16), 3u);
  EXPECT_EQ(state.get_index_from_cursor(found->cursor, PosType::Bytes), 5u);
  EXPECT_EQ(state.get_index_from_cursor(found->cursor, PosType::Entity), 3u);
}

TEST(RichtextStateDeath, BrokenPreconditionsStop) {
  RichtextState empty;
  EXPECT_DEATH(empty.mark_with_entity_index(0, 0, make_style(1, 0)), "Cannot mark an empty tree");
  RichtextState state;
  Typist t;
  t.type(state, 0, "abc");
  EXPECT_DEATH(state.drain_by_entity_index(1, 5), "pos: 1, len: 5, self.len\\(\\): 3");
  EXPECT_DEATH(
      state.insert_at_entity_index(0, bytes::BytesSlice::from_bytes(bytes::view_of("\xFF")), {}),
      "invalid UTF-8");
}

}  // namespace
}  // namespace dorv::internal
