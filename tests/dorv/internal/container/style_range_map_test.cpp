// The style range map: what inserted text inherits, annotation, deletion and
// backward removal; and the style records it is made of.
#include "dorv/internal/container/richtext/style_range_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dorv/btree/check.h"
#include "dorv/internal/configure/style_config.h"

namespace dorv::internal {
namespace {

// The counter is the lamport cast to a Counter, so operations of one peer with different lamports
// also differ in counter.
SharedStyleOp op(common::Lamport lamport, common::PeerID peer, std::string_view key = "bold",
                 common::DorvValue value = true) {
  return std::make_shared<const StyleOp>(
      StyleOp{lamport, peer, static_cast<common::Counter>(lamport), key, std::move(value), {}});
}

// Lamport times of the operations of `key` that text inserted at `pos`
// would carry.
std::vector<common::Lamport> lamports_of(const Styles& styles, std::string_view key = "bold") {
  std::vector<common::Lamport> out;
  auto at = styles.styles.find(StyleKey{key});
  if (at != styles.styles.end())
    for (const SharedStyleOp& o : at->second.ops())
      out.push_back(o->lamport);
  return out;
}

// The runs of the map up to `limit`, as (length, carries any style).
std::vector<std::pair<std::uint64_t, bool>> runs(const StyleRangeMap& map, std::uint64_t limit) {
  std::vector<std::pair<std::uint64_t, bool>> out;
  std::uint64_t pos = 0;
  auto it = map.tree().iter();
  while (auto e = it.next()) {
    if (pos >= limit)
      break;
    // The last run is cut at `limit`, as the map reaches far beyond the positions a test looks at.
    // Runs come out as the tree holds them, so two plain ones in a row stay two pairs.
    out.emplace_back(std::min(e->len, limit - pos), !e->styles.empty());
    pos += e->len;
  }
  return out;
}

TEST(StyleRangeMap, FreshMapTracksNothing) {
  StyleRangeMap map;
  EXPECT_EQ(map.len(), StyleRangeMap::kInitialLen);
  // Until something is annotated, insert and delete_range leave the length at kInitialLen; later
  // tests see it change only after annotate.
  EXPECT_TRUE(map.insert(5, 3).empty());
  map.delete_range(0, 10);
  EXPECT_EQ(map.len(), StyleRangeMap::kInitialLen);
  for (std::uint64_t pos : {0u, 1u, 100u})
    EXPECT_TRUE(map.get_styles_for_insert(pos).empty());
}

TEST(StyleRangeMap, BoldRunTwoToFive) {
  struct Case {
    std::uint64_t pos;
    bool bold;
  };
  // Text inherits a style only if the positions on both sides carry it. With bold on 2, 3 and 4,
  // an insertion at 3 is bold; at 5 the right neighbour is plain, and at 2 the left one is.
  const Case cases[] = {{3, true}, {4, true}, {5, false}, {2, false}, {0, false}, {6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    StyleRangeMap map;
    map.annotate(2, 5, op(1, 1));
    EXPECT_EQ(!map.get_styles_for_insert(c.pos).empty(), c.bold);
    const Styles got = map.insert(c.pos, 1);
    EXPECT_EQ(!got.empty(), c.bold);
    EXPECT_EQ(map.len(), StyleRangeMap::kInitialLen + 1);
    EXPECT_EQ(btree::find_violation(map.tree()), std::nullopt);
  }
}

TEST(StyleRangeMap, TextAtTheStartNeverInherits) {
  StyleRangeMap map;
  map.annotate(0, 3, op(1, 1));
  EXPECT_TRUE(map.get_styles_for_insert(0).empty());
  EXPECT_TRUE(map.insert(0, 2).empty());
  // The two plain positions push bold from 0..3 to 2..5, and the limit of 6 leaves one position of
  // the plain tail.
  EXPECT_EQ(runs(map, 6),
            (std::vector<std::pair<std::uint64_t, bool>>{{2, false}, {3, true}, {1, false}}));
}

TEST(StyleRangeMap, OverlappingOperationsOfOneKeyIntersect) {
  StyleRangeMap map;
  map.annotate(0, 10, op(1, 1));
  map.annotate(5, 10, op(2, 1));
  // Position 4 has only B1: text at 5 keeps only B1.
  const StyleMeta meta = map.get_styles_for_insert(5);
  ASSERT_NE(meta.get("bold"), nullptr);
  EXPECT_EQ(meta.get("bold")->lamport, 1u);
  EXPECT_EQ(lamports_of(map.insert(5, 1)), (std::vector<common::Lamport>{1}));
  // Inside the overlap both hold.
  EXPECT_EQ(lamports_of(map.insert(8, 1)), (std::vector<common::Lamport>{1, 2}));
  // The insertion at 5 moved the overlap to 6..11, so at 8 both neighbours carry both operations;
  // of the two, the one with the greater lamport is shown.
  EXPECT_EQ(map.get_styles_for_insert(8).get("bold")->lamport, 2u);
}

TEST(StyleRangeMap, AnnotateSplitsTheInitialRun) {
  StyleRangeMap map;
  map.annotate(2, 5, op(1, 1));
  EXPECT_TRUE(map.has_style());
  EXPECT_EQ(runs(map, 100),
            (std::vector<std::pair<std::uint64_t, bool>>{{2, false}, {3, true}, {95, false}}));
  EXPECT_EQ(btree::find_violation(map.tree()), std::nullopt);
}

TEST(StyleRangeMap, DeletingAWholeStyledRunRemovesIt) {
  StyleRangeMap map;
  map.annotate(2, 5, op(1, 1));
  map.delete_range(1, 6);
  EXPECT_EQ(map.len(), StyleRangeMap::kInitialLen - 5);
  for (const auto& [len, styled] : runs(map, 100))
    EXPECT_FALSE(styled);
  // Inside one run: the run shrinks.
  map.annotate(10, 20, op(2, 1));
  map.delete_range(12, 15);
  // Bold had 10 positions from 10 on and loses 3, leaving 7; the tail then starts at 17 and shows
  // 30 - 17 = 13. The 1 and 9 are the plain pieces around the run deleted earlier, which stay
  // separate elements.
  EXPECT_EQ(runs(map, 30), (std::vector<std::pair<std::uint64_t, bool>>{
                               {1, false}, {9, false}, {7, true}, {13, false}}));
  EXPECT_EQ(btree::find_violation(map.tree()), std::nullopt);
}

TEST(StyleRangeMap, RemoveScanningBackwardClearsTheWholeRun) {
  StyleRangeMap map;
  const SharedStyleOp bold = op(1, 1);
  map.annotate(0, 6, bold);
  // A second style over part of the run cuts it into several elements.
  map.annotate(2, 4, op(2, 1, "italic"));
  // Goes back from 5 over the pieces 4..6, 2..4 and 0..2 and returns 0, where the last one begins.
  // Stopping at the first cut would leave bold on the earlier pieces.
  EXPECT_EQ(map.remove_style_scanning_backward(*bold, 5), 0u);
  for (std::uint64_t pos = 0; pos <= 6; ++pos)
    EXPECT_EQ(map.get_styles_for_insert(pos).get("bold"), nullptr) << pos;
  EXPECT_NE(map.get_styles_for_insert(3).get("italic"), nullptr);
}

TEST(StyleOp, OrderAndEquality) {
  const StyleOp a{5, 1, 0, "bold", true, {}};
  const StyleOp b{5, 2, 0, "bold", true, {}};
  // The smallest peer but the greatest lamport: the peer decides only between equal lamports.
  const StyleOp c{6, 0, 0, "bold", true, {}};
  EXPECT_TRUE(style_op_before(a, b));
  EXPECT_TRUE(style_op_before(b, c));
  EXPECT_FALSE(style_op_before(b, a));
  struct Case {
    StyleOp other;
    bool equal;
  };
  const Case cases[] = {
      {{5, 1, 0, "bold", true, {}}, true},
      {{5, 1, 1, "bold", true, {}}, false},
      {{5, 1, 0, "italic", true, {}}, false},
      {{5, 1, 0, "bold", false, {}}, false},
      {{5, 1, 0, "bold", true, {TextStyleInfoFlag::EXPAND_AFTER}}, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(a == k.other, k.equal);
    // Equality asks only that equal operations hash alike. That these unequal ones hash apart is
    // an extra demand, so a new hash function could fail here while == is still right.
    EXPECT_EQ(a.hash() == k.other.hash(), k.equal);
  }
}

TEST(StyleMeta, TakesTheGreatestOperationOfAKey) {
  Styles styles;
  // Lamport 4 beats 3 although peer 9 is greater than 1, and the repeat of (4, 1) does not replace
  // the value "b".
  styles.add(op(3, 9, "link", "a"));
  styles.add(op(4, 1, "link", "b"));
  styles.add(op(4, 1, "link", "ignored: same pair"));
  styles.add(op(1, 1, "bold"));
  const StyleMeta meta(styles);
  ASSERT_EQ(meta.size(), 2u);
  EXPECT_EQ(*meta.get("link"), (StyleMetaItem{4, 1, "b"}));
  EXPECT_EQ(meta.to_value_map().at("bold"), common::DorvValue(true));
}

TEST(TextStyleInfoFlag, ExpandBits) {
  struct Case {
    std::uint8_t data;
    bool before, after;
  };
  // 0xF9 sets every bit except 0x02 and 0x04, so the other bits must not count as expansion.
  for (const Case& c : {Case{0, false, false}, Case{0x02, true, false}, Case{0x04, false, true},
                        Case{0x06, true, true}, Case{0xF9, false, false}}) {
    const TextStyleInfoFlag f{c.data};
    EXPECT_EQ(f.expand_before(), c.before);
    EXPECT_EQ(f.expand_after(), c.after);
  }
  EXPECT_EQ(to_debug_string(TextStyleInfoFlag{0x06}),
            "TextStyleInfo { data: 0b00000110, expand_before: true, expand_after: true }");
}

TEST(StyleConfigMap, DefaultRichTextConfig) {
  const StyleConfigMap config = StyleConfigMap::default_rich_text_config();
  // Three keys and four keys make up the seven, so the two loops cover every entry.
  EXPECT_EQ(config.size(), 7u);
  for (const char* key : {"bold", "italic", "underline"})
    EXPECT_EQ(config.get(key)->expand, 1);
  for (const char* key : {"link", "highlight", "comment", "code"})
    EXPECT_EQ(config.get(key)->expand, 3);
}

}  // namespace
}  // namespace dorv::internal
