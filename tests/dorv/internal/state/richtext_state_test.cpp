// The text container state: the loader and its lazy build, local operations,
// the three ways of applying a difference (which must agree), the checks of
// a difference, and the snapshot bytes with every refusal.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../../base/hex.h"
#include "../container/richtext_fixture.h"
#include "dorv/columnar/columns.h"
#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/internal/state/richtext_state.h"
#include "state_ops.h"

namespace dorv::internal::state {

// Lets the tests reach the steps that RichtextState::apply_diff picks between, so that a rebuild
// or an incremental pass can be forced whatever the thresholds say. The tests below go from Editor
// operations or hand-written bytes to a state, and compare its text, styles and snapshot with
// expected values. A decoded state begins unloaded and get_mut builds its tree, so whether a check
// runs before or after get_mut decides if it exercises the loader or the tree.
struct RichtextStateTestAccess {
  static bool rebuild_pays_off(std::uint64_t ops, std::uint64_t len, std::uint64_t nodes) {
    return RichtextState::rebuild_pays_off(ops, len, nodes);
  }
  // get_mut comes first in this and the next two calls because a decoded state may still hold only
  // its loader, while these steps work on the tree. A state passed here is therefore loaded
  // afterwards.
  static bool rebuild_chosen(RichtextState& s, const RichtextDelta& d) {
    s.get_mut();
    return s.rebuild_chosen(d);
  }
  static void rebuild(RichtextState& s, const RichtextDelta& d) {
    s.get_mut();
    s.rebuild(d);
  }
  static void incrementally(RichtextState& s, const RichtextDelta& d) {
    s.get_mut();
    s.apply_incrementally(d);
  }
};

namespace {

using common::ContainerType;
using common::DorvValue;
using test::Editor;
using test::encode;
using test::error_text;
using test::idx_of;
using testing::hex;
using Access = RichtextStateTestAccess;

// Shared by the states and the editors, so that an operation made by an Editor is addressed to the
// container it is applied to.
const ContainerIdx kText = idx_of(ContainerType::text());

RichtextState fresh() {
  return RichtextState(kText, Configure().text_style_config());
}

// Decodes in two stages: decode_value reads the leading text and hands back the bytes after it,
// which decode_snapshot_fast then reads against that text. Errors of either stage pass through
// unchanged, which is why the refusals below begin with two different messages.
std::expected<RichtextState, common::DorvError> decode(bytes::ByteView bytes) {
  auto value = RichtextState::decode_value(bytes);
  if (!value)
    return std::unexpected(value.error());
  return RichtextState::decode_snapshot_fast(kText, value->first, value->second,
                                             StateDecodeContext{Configure(), 1});
}

// Takes a const state, so it reads the text without get_mut and works on a state that is still
// unloaded as well as on one with a tree.
std::string text_of(const RichtextState& s) {
  return std::string(s.get_value().get<common::DorvStringValue>()->get());
}

// The text's pieces with their styles, as one string: "[bold:true]ab|cd".
std::string styled(RichtextState& s) {
  std::string out;
  // get_mut builds the tree, so calling this ends the unloaded phase of a decoded state. Each
  // style item is closed by ";" and each piece by "|", so an unstyled "cd" gives "[]cd|" and two
  // states compare equal only if their pieces are split alike.
  s.get_mut().iter_with_styles([&out](std::string_view text, const Styles& styles) {
    const StyleMeta meta(styles);
    out += "[";
    for (const auto& [key, item] : meta.items())
      out += std::string(key.as_str()) + ":" + common::to_debug_string(item.value) + ";";
    out += "]" + std::string(text) + "|";
  });
  return out;
}

TEST(DorvRichtextContainerState, EmptySnapshot) {
  const RichtextState s = fresh();
  EXPECT_TRUE(s.is_state_empty());
  EXPECT_EQ(s.get_value(), DorvValue(""));
  // In order: text length 0, no peers, 3 fields, 4 columns, four columns of zero bytes, no keys
  // and no marks.
  EXPECT_EQ(encode(s), hex("00 00 03 04 00 00 00 00 00 00"));
  const auto back = decode(encode(s));
  ASSERT_TRUE(back) << error_text(back.error());
  EXPECT_FALSE(back->is_loaded());
  EXPECT_TRUE(back->is_state_empty());
}

TEST(DorvRichtextContainerState, SpansAndMarks) {
  RichtextState s = fresh();
  Editor ed(kText, 5);
  test::apply(s, ed.insert_text(0, "héllo"));
  // The range counts entities and leaves out its end, so the anchors go round "él". They take
  // counters 5 and 6, after the five characters' 0 to 4.
  test::apply(s, ed.style(1, 3, "bold", true, 0x04));
  // Text from another peer splits the chunk.
  Editor other(kText, 9);
  // Moves this editor's Lamport time on to 20 while its counter is still 0, which gives the last
  // span a difference of 20 in the third column.
  other.see(20);
  // Index 7 is the end of the text: five characters and two style anchors, each of which is one
  // entity.
  test::apply(s, other.insert_text(7, "!"));
  EXPECT_EQ(text_of(s), "héllo!");
  const std::vector<std::uint8_t> bytes = encode(s);
  // The text is counted in bytes, so "héllo!" is 7 with two for "é". Two peers follow as 8
  // little-endian bytes each, in the order of their first use: 5, then 9. The last two bytes are
  // the field and column counts.
  std::vector<std::uint8_t> expected =
      hex("07 68 C3 A9 6C 6C 6F 21  02 05 00 00 00 00 00 00 00"
          "09 00 00 00 00 00 00 00  03 04");
  // peer index 0 0 0 0 0 1; counters 0 5 1 6 3 0; lamport - counter 0 0 0 0
  // 0 20; lengths 1 0 2 -1 2 1.
  columnar::ColumnarEncoder spans;
  columnar::DeltaRleColumn<std::uint64_t>{{0, 0, 0, 0, 0, 1}}.serialize(spans);
  columnar::DeltaRleColumn<std::int32_t>{{0, 5, 1, 6, 3, 0}}.serialize(spans);
  columnar::DeltaRleColumn<std::int32_t>{{0, 0, 0, 0, 0, 20}}.serialize(spans);
  columnar::DeltaRleColumn<std::int32_t>{{1, 0, 2, -1, 2, 1}}.serialize(spans);
  expected.insert(expected.end(), spans.bytes().begin(), spans.bytes().end());
  // One key of 4 bytes, "bold", then one mark: 3 fields, key index 0, the value true in two bytes,
  // and the info byte 04 that was given to the editor.
  const std::vector<std::uint8_t> tail = hex("01 04 62 6F 6C 64  01 03 00 01 01 04");
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(bytes, expected);

  auto back = decode(bytes);
  ASSERT_TRUE(back) << error_text(back.error());
  EXPECT_FALSE(back->is_loaded());
  EXPECT_EQ(encode(*back), bytes);  // the loader writes what the tree wrote
  // The order of these checks matters: the encoding above comes from the loader, styled builds the
  // tree, and the encoding at the end comes from that tree.
  EXPECT_EQ(styled(*back), styled(s));
  EXPECT_TRUE(back->is_loaded());
  EXPECT_EQ(encode(*back), bytes);
}

TEST(DorvRichtextContainerState, BackwardDeletion) {
  RichtextState s = fresh();
  Editor ed(kText);
  test::apply(s, ed.insert_text(0, "0123456789"));
  // A negative length deletes backwards and includes the position itself: 5 with -3 removes the
  // characters 3, 4 and 5.
  test::apply(s, ed.del(5, -3));
  EXPECT_EQ(text_of(s), "0126789");
  test::apply(s, ed.del(0, 2));
  EXPECT_EQ(text_of(s), "26789");
  // Deleting text must report no deleted child containers.
  EXPECT_TRUE(test::apply(s, ed.del(4, 1)).deleted_containers.empty());
  EXPECT_EQ(text_of(s), "2678");
}

// Snapshot bodies written by hand.
struct Body {
  std::string text;
  std::vector<common::PeerID> peers = {1};
  // The fields are the spans, the keys and the marks. The count is written as given, whatever
  // follows it, so that a case can make it wrong.
  std::uint64_t fields = 3;
  // The number of span columns. A value of 3 or less also leaves out the length column, so the
  // count and the columns agree when a case sets it to 3.
  std::uint64_t columns = 4;
  struct Span {
    // An index into peers, not a peer id, so it can point past the table.
    std::uint64_t peer;
    std::int32_t counter;
    // Lamport time minus counter. A span with counter 2 and offset -3 would start at Lamport time
    // -1, which is refused.
    std::int32_t offset;
    // Also tells the kind of the span: a positive value is that many characters, 0 is the start of
    // a style and -1 its end. Lower values are invalid.
    std::int32_t len;
  };
  std::vector<Span> spans;
  std::vector<std::string> keys;
  // A start span uses up one mark and an end span uses none, so a valid body has as many marks as
  // starts.
  struct Mark {
    std::uint64_t key;
    DorvValue value;
    std::uint8_t info;
  };
  std::vector<Mark> marks;

  // Writes the parts in snapshot order and checks nothing, so an inconsistent body comes out as
  // bytes for the decoder to refuse.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    common::put_text(out, text);
    common::put_uleb128(out, peers.size());
    for (const auto p : peers)
      common::put_le(out, p);
    common::put_uleb128(out, fields);
    columnar::ColumnarEncoder cols;
    cols.put_varint(columns);
    // The spans are stored by column, not by row: all peer indexes, then all counters, offsets and
    // lengths. Every span must add to all four for the rows to line up.
    columnar::DeltaRleColumn<std::uint64_t> peer;
    columnar::DeltaRleColumn<std::int32_t> counter, offset, len;
    for (const Span& s : spans) {
      peer.values.push_back(s.peer);
      counter.values.push_back(s.counter);
      offset.values.push_back(s.offset);
      len.values.push_back(s.len);
    }
    peer.serialize(cols);
    counter.serialize(cols);
    offset.serialize(cols);
    if (columns > 3)
      len.serialize(cols);
    out.insert(out.end(), cols.bytes().begin(), cols.bytes().end());
    common::put_uleb128(out, keys.size());
    for (const auto& k : keys)
      common::put_text(out, k);
    common::put_uleb128(out, marks.size());
    for (const Mark& m : marks) {
      // The field count of a mark is fixed here, so the case with a mark of two fields has to be
      // written in hex.
      common::put_uleb128(out, 3);
      common::put_uleb128(out, m.key);
      m.value.write_to(out);
      out.push_back(m.info);
    }
    return out;
  }
};

TEST(DorvRichtextContainerState, DecodingRefusals) {
  // "ab" bold: Start, "ab", End.
  const auto with = [](auto change) {
    Body b;
    b.text = "ab";
    // The end has the counter of its start plus one, 1 after 0, and with offset 0 in both spans
    // its Lamport time is one later too. The decoder pairs them by this, so the text takes counter
    // 2.
    b.spans = {{0, 0, 0, 0}, {0, 2, 0, 2}, {0, 1, 0, -1}};
    b.keys = {"bold"};
    b.marks = {{0, true, 0}};
    change(b);
    return b.bytes();
  };
  ASSERT_TRUE(decode(with([](Body&) {})));
  // The last character may take the largest counter and Lamport time.
  ASSERT_TRUE(decode(with([](Body& b) { b.spans[1] = {0, 2147483646, 0, 2}; })));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // Most cases spoil one thing in a body that is otherwise valid, so that earlier checks pass and
  // the named one is reached. Where the error text goes on with further detail, only its fixed
  // beginning is given.
  const std::vector<Case> cases = {
      {"no text", {}, "Decode list value failed"},
      {"text that is not UTF-8", hex("01 FF"), "Decode list value failed"},
      {"no peer table", hex("00"), "Decode richtext state failed: invalid peer table length"},
      {"a short peer table", hex("00 02 00 00 00 00 00 00 00 00 00"),
       "Decode richtext state failed: truncated peer table"},
      {"two fields", with([](Body& b) { b.fields = 2; }),
       "Decode richtext state failed: invalid spans: "},
      {"three columns", with([](Body& b) { b.columns = 3; }),
       "Decode richtext state failed: invalid spans: "},
      {"keys cut short", hex("00 00 03 04 00 00 00 00 01 05 61"),
       "Decode richtext state failed: invalid spans: "},
      {"a mark of two fields", hex("00 00 03 04 00 00 00 00 00 01 02 00 00 00"),
       "Decode richtext state failed: invalid spans: "},
      {"a peer index out of range", with([](Body& b) { b.spans[1].peer = 1; }),
       "Decode richtext state failed: peer index out of range"},
      {"a negative counter", with([](Body& b) { b.spans[1].counter = -1; }),
       "Decode richtext state failed: negative counter"},
      {"an overflowing lamport", with([](Body& b) {
         // Counter plus offset is 2147483648, one too many for the very first character. The last
         // counter would overflow as well, so this also fixes which of the two errors is reported.
         b.spans[1] = {0, 2147483647, 1, 2};
       }),
       "Decode richtext state failed: lamport overflow"},
      {"a negative lamport", with([](Body& b) { b.spans[1].offset = -3; }),
       "Decode richtext state failed: negative lamport"},
      {"an end first", with([](Body& b) { std::swap(b.spans[0], b.spans[2]); }),
       "Decode richtext state failed: unmatched style end"},
      {"an end of another peer", with([](Body& b) {
         b.peers = {1, 2};
         // The counter still fits the open style, but index 1 now names peer 2, so the end belongs
         // to nobody's start.
         b.spans[2].peer = 1;
       }),
       "Decode richtext state failed: unmatched style end"},
      {"an end of another Lamport time", with([](Body& b) { b.spans[2].offset = 1; }),
       "Decode richtext state failed: unmatched style end"},
      {"a style opened twice", with([](Body& b) {
         b.spans.insert(b.spans.begin(), Body::Span{0, 0, 0, 0});
         // The second start gets a mark of its own; without it the body would be refused for a
         // missing mark instead.
         b.marks.push_back({0, true, 0});
       }),
       "Decode richtext state failed: duplicate style mark"},
      {"a style opened again after its end", with([](Body& b) {
         // The first style is already closed here, so the ids of styles must be remembered beyond
         // their end for this to be refused.
         b.spans.push_back({0, 0, 0, 0});
         b.spans.push_back({0, 1, 0, -1});
         b.marks.push_back({0, true, 0});
       }),
       "Decode richtext state failed: duplicate style mark"},
      {"a span whose last counter overflows", with([](Body& b) {
         // The first character fits exactly and the second would need counter 2147483648.
         b.spans[1] = {0, 2147483647, 0, 2};
       }),
       "Decode richtext state failed: text span ids overflow"},
      {"a span whose last Lamport time overflows", with([](Body& b) {
         // The first character's Lamport time is 2147483640 + 7 = 2147483647, the largest allowed,
         // and the second passes it, while the counters 2147483640 and 2147483641 are still in
         // range.
         b.spans[1] = {0, 2147483640, 7, 2};
       }),
       "Decode richtext state failed: text span ids overflow"},
      {"a length of -2", with([](Body& b) { b.spans[1].len = -2; }),
       "Decode richtext state failed: invalid text span length"},
      {"a span longer than the text", with([](Body& b) { b.spans[1].len = 3; }),
       "Decode richtext state failed: text span exceeds value length"},
      {"a start without a mark", with([](Body& b) { b.marks.clear(); }),
       "Decode richtext state failed: missing style mark"},
      {"a key index out of range", with([](Body& b) { b.marks[0].key = 1; }),
       "Decode richtext state failed: style key index out of range"},
      {"text longer than the spans", with([](Body& b) { b.text = "abc"; }),
       "Decode richtext state failed: text value not fully covered"},
      {"a mark too many", with([](Body& b) {
         b.marks.push_back({0, false, 0});
       }),
       "Decode richtext state failed: unused style mark"},
      {"a start without an end", with([](Body& b) { b.spans.pop_back(); }),
       "Decode richtext state failed: unclosed style mark"},
  };
  for (const Case& c : cases) {
    const auto s = decode(c.bytes);
    ASSERT_FALSE(s) << c.name;
    ASSERT_TRUE(s.error().is<common::DorvError::DecodeError>()) << c.name;
    // rfind with position 0 can only match at the start, so this is a test for a prefix.
    EXPECT_EQ(error_text(s.error()).rfind(c.error, 0), 0u)
        << c.name << ": " << error_text(s.error());
  }
  const std::vector<std::uint8_t> good = with([](Body&) {});
  const auto value = RichtextState::decode_value(good);
  ASSERT_TRUE(value);
  // decode hands on the string that decode_value has read, so a value of another type can only be
  // tried by calling the second stage directly, with the rest of a good body.
  const auto not_text = RichtextState::decode_snapshot_fast(kText, DorvValue(1), value->second,
                                                            StateDecodeContext{Configure(), 1});
  ASSERT_FALSE(not_text);
  EXPECT_EQ(error_text(not_text.error()), "Decode richtext state failed: value is not a string");
}

TEST(DorvRichtextContainerState, SpanRowsAreReadLazily) {
  // Four columns of 10^12 rows: the first row's check fails, nothing more is
  // read.
  std::vector<std::uint8_t> bytes = hex("00 00 03 04");
  const std::vector<std::uint8_t> column = test::huge_run_column();
  for (int col = 0; col < 4; ++col) {
    common::put_uleb128(bytes, column.size());
    bytes.insert(bytes.end(), column.begin(), column.end());
  }
  const auto tail = hex("00 00");
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  const auto s = decode(bytes);
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "Decode richtext state failed: peer index out of range");
}

TEST(DorvRichtextContainerState, RebuildThresholds) {
  struct Case {
    std::uint64_t ops, len, nodes;
    bool rebuild;
  };
  // The rows fit one rule: at least 256 operations, at most 32 entities per operation, and
  // operations * bits(nodes) no less than 4 * (nodes + operations). For the first row that is 300
  // * 7 = 2,100 against 4 * (100 + 300) = 1,600, with 9,600 entities exactly at the limit for 300
  // operations.
  const std::vector<Case> cases = {
      {300, 9600, 100, true},     // bits(100) = 7: 2,100 >= 1,600
      {300, 9600, 1000, false},   // bits(1000) = 10: 3,000 < 5,200
      {255, 255, 1, false},       // fewer than 256 operations
      {256, 256 * 32, 64, true},  // 32 entities per operation; 256 * 7 >= 4 * 320
      {256, 256 * 33, 64, false}, {256, 0, 64, true},  // an empty length counts as 1
      {256, 256, 1, false},                            // 256 * 1 < 4 * 257
      {256, 256, 0, false},                            // no nodes count as one
      {~0ull, 1, ~0ull, true},                         // both sides saturate
  };
  for (const Case& c : cases)
    EXPECT_EQ(Access::rebuild_pays_off(c.ops, c.len, c.nodes), c.rebuild)
        << c.ops << " " << c.len << " " << c.nodes;
}

// A text of `chunks` chunks of `chunk_len` characters (some of two bytes),
// each of its own ids, read from its snapshot so that its tree is built in
// one pass: a leaf per chunk, ten children per node.
std::vector<std::uint8_t> snapshot_of(std::size_t chunks, std::size_t chunk_len,
                                      internal::test::Typist& typist) {
  RichtextState s = fresh();
  internal::RichtextState& text = s.get_mut();
  for (std::size_t k = 0; k < chunks; ++k) {
    std::string chunk;
    for (std::size_t i = 0; i < chunk_len; ++i)
      chunk += (k + i) % 5 == 0 ? "é" : std::string(1, static_cast<char>('a' + (k + i) % 26));
    auto [b, id] = typist.next(chunk);
    // Leaves a gap in the ids, so that neighbouring chunks do not continue each other and stay
    // separate spans.
    typist.skip(1);
    // There are no anchors and "é" is one entity, so chunk k starts at entity k * chunk_len, which
    // is the end of the text so far.
    text.insert_at_entity_index(k * chunk_len, b, id);
  }
  return encode(s);
}

// A random unstyled difference over `before` (one string per character),
// and the characters it makes.
std::pair<RichtextDelta, std::vector<std::string>> random_diff(
    const std::vector<std::string>& before, std::mt19937& rng, internal::test::Typist& typist,
    std::size_t ops, std::size_t gap) {
  RichtextDelta d;
  std::vector<std::string> after;
  std::size_t at = 0;
  // Gives 0 to n - 1. n must not be 0, since n - 1 would then wrap round to the largest value.
  auto below = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (std::size_t i = 0; i < ops && at < before.size(); ++i) {
    const std::size_t keep = std::min(before.size() - at, below(gap));
    d.push_retain(keep);
    after.insert(after.end(), before.begin() + static_cast<std::ptrdiff_t>(at),
                 before.begin() + static_cast<std::ptrdiff_t>(at + keep));
    at += keep;
    // Deletes 1 to 3 characters or inserts 1 or 2 equal capitals. When the retain has reached the
    // end nothing is left to delete, so an insertion is made and the loop then stops, perhaps with
    // fewer than ops edits.
    if (below(2) == 0 && at < before.size()) {
      const std::size_t n = std::min(before.size() - at, 1 + below(3));
      d.push_delete(n);
      at += n;
    } else {
      const std::string t(1 + below(2), static_cast<char>('A' + below(26)));
      auto [b, id] = typist.next(t);
      typist.skip(3);
      d.push_insert(RichtextStateChunk(TextChunk::make(b, id)));
      for (const char c : t)
        after.emplace_back(1, c);
    }
  }
  // A difference may stop before the end of the text; what it does not reach is kept.
  after.insert(after.end(), before.begin() + static_cast<std::ptrdiff_t>(at), before.end());
  return {std::move(d), std::move(after)};
}

// One string per character of UTF-8 text, and back.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (const char c : text) {
    // Bytes of the form 10xxxxxx continue a character and join the one before. For "é", C3 starts
    // a new string and A9 is added to it. The text must not begin with such a byte, as there would
    // be no string to add to.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80)
      out.back() += c;
    else
      out.emplace_back(1, c);
  }
  return out;
}

std::string joined(const std::vector<std::string>& chars) {
  std::string out;
  for (const auto& c : chars)
    out += c;
  return out;
}

// The three ways agree on every difference; which one is taken follows the
// thresholds. 90 chunks make 100 nodes and leaves, 900 make 1,000; 300
// single-character deletions each after 31 kept entities span 9,600.
TEST(DorvRichtextContainerState, StrategiesAgree) {
  internal::test::Typist typist(3);
  struct Case {
    std::size_t chunks, chunk_len;
    bool every_32th;              // the deletions of the example, else random edits
    std::optional<bool> rebuilt;  // what the thresholds choose, where known
  };
  // The first two texts have 9,630 and 9,900 characters, enough for deletions that span 9,600.
  // They differ in the number of chunks, and so of nodes, which alone turns the choice.
  const std::vector<Case> cases = {
      {90, 107, true, true}, {900, 11, true, false}, {90, 107, false, {}},
      {400, 7, false, {}},   {40, 3, false, {}},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = snapshot_of(c.chunks, c.chunk_len, typist);
    const std::vector<std::string> before = characters(text_of(*decode(bytes)));
    RichtextDelta delta;
    std::string after;
    if (c.every_32th) {
      for (std::size_t i = 0; i < 300; ++i) {
        delta.push_retain(31);
        delta.push_delete(1);
      }
      // Mirrors the deletions: the last of every 32 characters goes, for the first 300 * 32 =
      // 9,600 only, and the rest stays.
      for (std::size_t i = 0; i < before.size(); ++i)
        after += i % 32 == 31 && i < 9600 ? "" : before[i];
    } else {
      auto [d, chars] = random_diff(before, rng, typist, 300, 8);
      delta = std::move(d);
      after = joined(chars);
    }
    const InternalDiff diff(InternalDiff::RichtextRaw{delta});
    // Each way needs its own state decoded from the same bytes, because applying the difference
    // changes the state.
    RichtextState automatic = *decode(bytes);
    RichtextState rebuilt = *decode(bytes);
    RichtextState incremental = *decode(bytes);
    if (c.rebuilt) {
      EXPECT_EQ(Access::rebuild_chosen(automatic, delta), *c.rebuilt) << c.chunks;
    }
    ASSERT_TRUE(automatic.validate_diff(diff));
    automatic.apply_diff(diff);
    Access::rebuild(rebuilt, delta);
    Access::incrementally(incremental, delta);
    EXPECT_EQ(text_of(automatic), after) << c.chunks;
    EXPECT_EQ(text_of(rebuilt), after) << c.chunks;
    EXPECT_EQ(text_of(incremental), after) << c.chunks;
    // A tree can give the right text and still be written wrongly, so each result also has to
    // survive a snapshot round trip.
    for (RichtextState* s : {&automatic, &rebuilt, &incremental}) {
      const auto again = decode(encode(*s));
      ASSERT_TRUE(again);
      EXPECT_EQ(text_of(*again), after);
    }
  }
  // A styled text is never rebuilt.
  RichtextState styled_text = *decode(snapshot_of(90, 107, typist));
  // The size and the deletions are those of the first case, where a rebuild is chosen. Only the
  // style is new, so it alone must account for the refusal.
  styled_text.get_mut().annotate_style_range(0, 5, internal::test::make_style(1, 0));
  RichtextDelta deletions;
  for (std::size_t i = 0; i < 300; ++i) {
    deletions.push_retain(31);
    deletions.push_delete(1);
  }
  EXPECT_FALSE(Access::rebuild_chosen(styled_text, deletions));
}

TEST(DorvRichtextContainerState, AppendsStayInTheLoader) {
  internal::test::Typist typist(4);
  const std::vector<std::uint8_t> bytes = snapshot_of(2, 5, typist);
  RichtextState s = *decode(bytes);
  RichtextDelta d;
  // Two chunks of 5 make 10 entities, so the insertion falls exactly at the end and can be added
  // without a tree.
  d.push_retain(10);
  auto [b, id] = typist.next("xyz");
  d.push_insert(RichtextStateChunk(TextChunk::make(b, id)));
  s.apply_diff(InternalDiff(InternalDiff::RichtextRaw{d}));
  EXPECT_FALSE(s.is_loaded());
  const std::string start = text_of(*decode(bytes));
  EXPECT_EQ(text_of(s), start + "xyz");
  // A retain short of the end inserts in the middle: the tree is built.
  RichtextDelta mid;
  mid.push_retain(3);
  auto [b2, id2] = typist.next("Q");
  mid.push_insert(RichtextStateChunk(TextChunk::make(b2, id2)));
  s.apply_diff(InternalDiff(InternalDiff::RichtextRaw{mid}));
  EXPECT_TRUE(s.is_loaded());
  std::vector<std::string> chars = characters(start + "xyz");
  // The text has no anchors, so entity 3 is character 3. The strings hold one character each,
  // which keeps the position right after a two-byte "é".
  chars.insert(chars.begin() + 3, "Q");
  EXPECT_EQ(text_of(s), joined(chars));
}

TEST(DorvRichtextContainerState, ValidateDiff) {
  RichtextState s = fresh();
  Editor ed(kText, 5);
  test::apply(s, ed.insert_text(0, "abcdef"));
  test::apply(s, ed.style(1, 3, "bold", true, 0));  // entities a S b c E d e f
  // A separate object equal to the style in the text: six characters took counters 0 to 5, so its
  // start has counter and Lamport time 6, from peer 5. Matching an end to its start must therefore
  // go by what the style holds, not by its address.
  const SharedStyleOp stated =
      std::make_shared<const StyleOp>(StyleOp{6, 5, 6, "bold", true, TextStyleInfoFlag{0}});
  const SharedStyleOp other = internal::test::make_style(40, 0, "x", "italic", 8);
  const auto end_of = [](const SharedStyleOp& st) {
    return RichtextStateChunk::new_style(st, AnchorType::End);
  };
  const auto start_of = [](const SharedStyleOp& st) {
    return RichtextStateChunk::new_style(st, AnchorType::Start);
  };
  struct Case {
    const char* name;
    RichtextDelta delta;
    // Empty where the difference must pass.
    std::string error;
  };
  std::vector<Case> cases;
  const auto add = [&cases](const char* name, std::string error, auto build) {
    RichtextDelta d;
    build(d);
    cases.push_back({name, std::move(d), std::move(error)});
  };
  add("retain everything", "", [](RichtextDelta& d) { d.push_retain(8); });
  add("retain past the end", "text diff retains 9 entities but state only has 8",
      [](RichtextDelta& d) { d.push_retain(9); });
  add("delete past the end", "text diff deletes 3 at 6 but state only has 8", [](RichtextDelta& d) {
    d.push_retain(6);
    // 6 retained and 3 deleted reach 9, one more than the 8 entities.
    d.push_delete(3);
  });
  add("open and close a style", "", [&](RichtextDelta& d) {
    d.push_insert(start_of(other));
    d.push_retain(2);
    d.push_insert(end_of(other));
  });
  add("close a style it never opened", "text diff closes a style that it does not open",
      [&](RichtextDelta& d) {
        d.push_retain(2);
        d.push_insert(end_of(other));
      });
  add("close a style opened after", "text diff closes a style that it does not open",
      [&](RichtextDelta& d) {
        d.push_insert(end_of(other));
        d.push_insert(start_of(other));
      });
  add("close a style the text opens", "", [&](RichtextDelta& d) {
    d.push_retain(7);
    d.push_insert(end_of(stated));
  });
  add("close a style the text opens later", "text diff closes a style that it does not open",
      [&](RichtextDelta& d) { d.push_insert(end_of(stated)); });
  add("close a style whose start it deletes", "text diff closes a style that it does not open",
      [&](RichtextDelta& d) {
        d.push_retain(1);
        // Entity 1 is the start anchor of "bold". Once it is deleted, the text no longer opens
        // that style for the end inserted later.
        d.push_delete(1);
        d.push_retain(4);
        d.push_insert(end_of(stated));
      });
  for (const Case& c : cases) {
    const auto checked = s.validate_diff(InternalDiff(InternalDiff::RichtextRaw{c.delta}));
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << error_text(checked.error());
      continue;
    }
    ASSERT_FALSE(checked) << c.name;
    ASSERT_TRUE(checked.error().is<common::DorvError::Unknown>());
    // The message goes on after " at ", and that part is left unchecked.
    EXPECT_EQ(error_text(checked.error()).rfind(c.error + " at ", 0), 0u)
        << c.name << ": " << error_text(checked.error());
  }
  // What passes applies: the style the difference opens covers "ab".
  RichtextState t = *decode(encode(s));
  // Index 3 is the case that opens and closes a style, so adding or moving cases before it changes
  // what is applied here.
  t.apply_diff(InternalDiff(InternalDiff::RichtextRaw{cases[3].delta}));
  EXPECT_EQ(text_of(t), "abcdef");
}

// Random local edits and styles beside a plain string, with differences
// between them; after every batch a snapshot round trip gives the same text,
// the same styles and the same bytes, from the loader and from the tree.
TEST(DorvRichtextContainerState, ModelCheck) {
  internal::test::Typist typist(77);
  // The seeds are fixed and printed on failure with the batch, so a failing run can be repeated.
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    std::mt19937 rng(seed);
    auto below = [&rng](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    RichtextState s = fresh();
    Editor ed(kText, seed);
    std::string model;  // ASCII text: characters are entities but for anchors
    for (int batch = 0; batch < 30; ++batch) {
      for (int step = 0; step < 12; ++step) {
        const std::size_t entities = s.len_entity();
        // An empty model allows only insertions, as there is no character to delete. Otherwise 0
        // and 1 insert, 2 deletes, 3 styles and 4 applies a difference.
        const std::size_t kind = model.empty() ? 0 : below(5);
        if (kind <= 1) {
          // Text at an entity index: the model's character index is the
          // count of characters before it.
          const std::size_t at = below(entities + 1);
          std::size_t before = 0;
          std::size_t seen = 0;
          // Anchors advance the entity count but not the character count. With entities a, S, b
          // and at = 2, "a" adds one character and the anchor S none, so the model inserts at 1.
          s.get_mut().iter([&](const RichtextStateChunk& e) {
            const std::size_t n = e.entity_len();
            if (seen < at && e.is_text())
              before += std::min(n, at - seen);
            seen += n;
          });
          const std::string t(1 + below(3), static_cast<char>('a' + below(26)));
          test::apply(s, ed.insert_text(static_cast<std::uint32_t>(at), t));
          model.insert(before, t);
        } else if (kind == 2 && !model.empty()) {
          // Delete characters only: entities of text.
          std::vector<std::size_t> text_entities;
          std::size_t seen = 0;
          s.get_mut().iter([&](const RichtextStateChunk& e) {
            for (std::size_t k = 0; k < e.entity_len(); ++k, ++seen) {
              if (e.is_text())
                text_entities.push_back(seen);
            }
          });
          // The list has one entry per character of the model, so it is not empty here and k names
          // the same character in both: as an entity through the list, and directly in the model.
          const std::size_t k = below(text_entities.size());
          test::apply(s, ed.del(static_cast<std::int64_t>(text_entities[k]), 1));
          model.erase(k, 1);
        } else if (kind == 3 && entities > 0) {
          const std::size_t start = below(entities);
          // The end may equal the start, so empty ranges are tried too, and it may reach the end
          // of the text. Both count entities, so a style can begin or end beside other anchors.
          const std::size_t end = start + below(entities - start + 1);
          test::apply(s, ed.style(static_cast<std::uint32_t>(start),
                                  static_cast<std::uint32_t>(end), below(2) == 0 ? "bold" : "link",
                                  DorvValue(static_cast<std::int64_t>(below(3))),
                                  below(2) == 0 ? 0x04 : 0x00));
        } else {
          // A difference that retains and inserts text only.
          RichtextDelta d;
          const std::size_t at = below(entities + 1);
          d.push_retain(at);
          auto [b, id] = typist.next("Z");
          d.push_insert(RichtextStateChunk(TextChunk::make(b, id)));
          const InternalDiff diff(InternalDiff::RichtextRaw{d});
          ASSERT_TRUE(s.validate_diff(diff));
          std::size_t before = 0;
          std::size_t seen = 0;
          // Must run before apply_diff, because at refers to the entities as they are before the
          // insertion.
          s.get_mut().iter([&](const RichtextStateChunk& e) {
            const std::size_t n = e.entity_len();
            if (seen < at && e.is_text())
              before += std::min(n, at - seen);
            seen += n;
          });
          s.apply_diff(diff);
          model.insert(before, "Z");
        }
      }
      ASSERT_EQ(text_of(s), model) << seed << " " << batch;
      const std::vector<std::uint8_t> bytes = encode(s);
      auto back = decode(bytes);
      ASSERT_TRUE(back) << error_text(back.error());
      EXPECT_EQ(text_of(*back), model);
      // back has not been through get_mut yet, so these bytes come from the loader. The styled
      // call after it builds the tree, and the last check repeats the comparison from there.
      EXPECT_EQ(encode(*back), bytes) << seed << " " << batch;
      EXPECT_EQ(styled(*back), styled(s)) << seed << " " << batch;
      EXPECT_EQ(encode(*back), bytes) << seed << " " << batch;
    }
  }
}

}  // namespace
}  // namespace dorv::internal::state
