// Queries by finder: the answers of the length finder at and around element
// boundaries, what it records, the sum before a cursor, and range pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "dorv/btree/check.h"
#include "model_check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

using Finder = LengthFinder<RunLength>;

// Elements of lengths 3 and 4, under the root or (after nine empty ones)
// under two different internal nodes.
TagRunTree three_and_four(bool two_levels) {
  std::vector<TagRun> runs;
  // Nodes are filled ten at a time, so nine empty runs and the length-3 one make up the first
  // node, and the length-4 one is alone in the second. The empty runs add no units, so both trees
  // hold 7 units and give the same answers.
  if (two_levels)
    runs.assign(9, TagRun{2, 0});
  runs.push_back(TagRun{4, 3});
  runs.push_back(TagRun{6, 4});
  return TagRunTree::from_iter(runs);
}

TEST(BTreeQuery, LengthFinderAnswers) {
  struct Case {
    std::uint64_t target;
    std::size_t element;  // 0: the length-3 one, 1: the length-4 one
    std::size_t offset;
    bool found;
  };
  // Target 3 is the boundary and belongs to the start of the second element, not the end of the
  // first. Targets at or past the total of 7 land in the last element with found false, and the
  // offset is not clamped: 10 - 3 = 7 in an element of length 4.
  const std::vector<Case> cases = {
      {0, 0, 0, true}, {2, 0, 2, true}, {3, 1, 0, true}, {7, 1, 4, false}, {10, 1, 7, false},
  };
  for (bool two_levels : {false, true}) {
    const TagRunTree tree = three_and_four(two_levels);
    const std::vector<LeafIndex> order = leaves_in_order(tree);
    const LeafIndex three = order[order.size() - 2];
    const LeafIndex four = order.back();
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "two levels " << two_levels << " target " << c.target);
      const auto [outcome, finder] = tree.query_with_finder_return(Finder(c.target));
      ASSERT_TRUE(outcome);
      EXPECT_EQ(outcome->cursor, (Cursor{c.element == 0 ? three : four, c.offset}));
      EXPECT_EQ(outcome->found, c.found);
      // The finder starts with the whole target in left and takes off the lengths it passes, so
      // what remains is the offset.
      EXPECT_EQ(finder.left, c.offset);
    }
  }
}

TEST(BTreeQuery, LengthFinderRecordsTheSlotAndTheParent) {
  const TagRunTree flat = three_and_four(false);
  const auto [at_root, f1] = flat.query_with_finder_return(Finder(5));
  // 5 - 3 leaves 2, inside the second leaf, which is slot 1. A leaf directly under the root gets
  // no parent recorded, unlike the one in the deeper tree, which is slot 0 of its own node.
  EXPECT_EQ(f1.slot, 1);
  EXPECT_EQ(f1.parent, std::nullopt);

  const TagRunTree deep = three_and_four(true);
  const auto [below, f2] = deep.query_with_finder_return(Finder(5));
  EXPECT_EQ(f2.slot, 0);
  EXPECT_EQ(f2.parent, ArenaIndex::internal(deep.get_leaf(below->cursor.leaf.arena())->parent));
}

TEST(BTreeQuery, EmptyTreeGivesNothing) {
  const TagRunTree tree;
  const auto [outcome, finder] = tree.query_with_finder_return(Finder(4));
  EXPECT_EQ(outcome, std::nullopt);
  EXPECT_EQ(finder.left, 4u);
  EXPECT_EQ(tree.range<RunLength>(0, 3), std::nullopt);
}

TEST(BTreeQuery, RangeGivesBothEnds) {
  const TagRunTree tree = three_and_four(true);
  const auto r = tree.range<RunLength>(1, 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.cursor.offset, 1u);
  EXPECT_EQ(r->second.cursor.offset, 2u);
  EXPECT_TRUE(r->first.found && r->second.found);
}

TEST(BTreeQuery, VisitPreviousCachesSumsEverythingBeforeACursor) {
  std::vector<TagRun> runs;
  for (std::uint32_t i = 0; i < 130; ++i)
    runs.push_back(TagRun{2 * i, i % 5 + 1});
  const TagRunTree tree = TagRunTree::from_iter(runs);
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  // With ten leaves per node, 9 is the last leaf of the first node, 10 the first of the second,
  // and 129 the last of all. Before element 9 lie 15 + 10 = 25 units. The one unit before the
  // cursor inside the leaf is not in the sum; it reaches the second callback as the offset.
  for (std::size_t which : {0u, 1u, 9u, 10u, 77u, 129u}) {
    std::size_t visited = 0;
    std::int64_t sum = 0;
    std::size_t leaf_offset = 99;
    tree.visit_previous_caches(
        Cursor{order[which], 1}, [&](const RunCache& c) { ++visited, sum += c.len; },
        [&](const TagRun& e, std::size_t offset) {
          EXPECT_EQ(e, runs[which]);
          leaf_offset = offset;
        });
    std::int64_t want = 0;
    for (std::size_t i = 0; i < which; ++i)
      want += static_cast<std::int64_t>(runs[i].len);
    EXPECT_EQ(sum, want) << which;
    EXPECT_EQ(leaf_offset, 1u);
    // A sum of 0 could also come from visiting an empty cache, so the count shows that nothing at
    // all is visited before the first element.
    if (which == 0) {
      EXPECT_EQ(visited, 0u);
    }
  }
}

TEST(BTreeQuery, RangePieces) {
  std::vector<TagRun> runs;
  for (std::uint32_t i = 0; i < 40; ++i)
    runs.push_back(TagRun{2 * i, 4});
  const TagRunTree tree = TagRunTree::from_iter(runs);
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  using Piece = std::tuple<std::size_t, std::size_t, std::size_t>;  // element, from, to
  auto pieces = [&](std::optional<Cursor> start, std::optional<Cursor> end, bool inclusive) {
    std::vector<Piece> out;
    auto it = tree.iter_range(start, end, inclusive);
    while (auto p = it.next()) {
      const auto at = std::find(order.begin(), order.end(), LeafIndex::from(p->path.back().arena));
      out.push_back({static_cast<std::size_t>(at - order.begin()), p->from, p->to});
    }
    return out;
  };
  EXPECT_EQ(pieces(Cursor{order[8], 1}, Cursor{order[11], 2}, false),
            (std::vector<Piece>{{8, 1, 4}, {9, 0, 4}, {10, 0, 4}, {11, 0, 2}}));
  // An exclusive end at offset 0 gives no piece for element 10, while the same end taken
  // inclusively, below, gives the empty piece {10, 0, 0}.
  EXPECT_EQ(pieces(Cursor{order[8], 1}, Cursor{order[10], 0}, false),
            (std::vector<Piece>{{8, 1, 4}, {9, 0, 4}}));
  EXPECT_EQ(pieces(Cursor{order[8], 1}, Cursor{order[10], 0}, true),
            (std::vector<Piece>{{8, 1, 4}, {9, 0, 4}, {10, 0, 0}}));
  EXPECT_EQ(pieces(Cursor{order[5], 1}, Cursor{order[5], 3}, false),
            (std::vector<Piece>{{5, 1, 3}}));
  EXPECT_EQ(pieces(Cursor{order[37], 2}, std::nullopt, false),
            (std::vector<Piece>{{37, 2, 4}, {38, 0, 4}, {39, 0, 4}}));
  EXPECT_EQ(pieces(std::nullopt, Cursor{order[1], 1}, false),
            (std::vector<Piece>{{0, 0, 4}, {1, 0, 1}}));
}

}  // namespace
}  // namespace dorv::btree::test
