// Building trees and adding at their ends: the shapes `push`, `prepend` and
// `from_iter` leave, the cursors they return and the caches they keep.
#include <gtest/gtest.h>

#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

using Shape = std::vector<std::vector<std::size_t>>;

// Even tags do not merge with their neighbours, so a tree filled from these gains one leaf per
// element. For i = 3 the run has tag 6 and length 1.
TagRun even(std::size_t i) {
  return TagRun{static_cast<std::uint32_t>(2 * i), 1};
}

TEST(BTreeBuild, NewTreeIsARootWithoutChildren) {
  TagRunTree tree;
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.root_cache(), RunCache{});
  EXPECT_EQ(tree.get_internal(tree.root())->parent_slot, kFreshParentSlot);
  EXPECT_EQ(tree.first_leaf(), std::nullopt);
  EXPECT_EQ(tree.end_cursor(), std::nullopt);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeBuild, PushIntoEmptyTree) {
  TagRunTree tree;
  const Cursor c = tree.push(TagRun{3, 4});
  EXPECT_EQ(c.offset, 0u);
  EXPECT_EQ(*tree.get_elem(c.leaf), (TagRun{3, 4}));
  // The cache adds up lengths and tag times length: 4 and 3 * 4 = 12.
  EXPECT_EQ(tree.root_cache(), (RunCache{4, 12}));
  EXPECT_EQ(shape(tree), (Shape{{1}}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

// A node has room for twelve children, and the push that fills the root splits it at once. The
// root keeps its arena index and ends with two children of six leaves each.
TEST(BTreeBuild, TwelvePushesSplitTheRootIntoTwoNodesOfSix) {
  TagRunTree tree;
  const ArenaIndex root = tree.root();
  std::vector<Cursor> cursors;
  for (std::size_t i = 0; i < 12; ++i) {
    cursors.push_back(tree.push(even(i)));
    // Checked after each push, so a failure names the step that broke the tree and not just the
    // final state.
    ASSERT_EQ(find_violation(tree), std::nullopt) << "after push " << i;
  }
  EXPECT_EQ(shape(tree), (Shape{{2}, {6, 6}}));
  EXPECT_EQ(tree.root(), root);
  EXPECT_EQ(tree.get_internal(root)->parent_slot, 0);
  // The cursors were handed out before the split, yet they still find their elements: a leaf keeps
  // its index when it comes under another parent.
  for (std::size_t i = 0; i < 12; ++i) {
    ASSERT_TRUE(tree.get_elem(cursors[i].leaf));
    EXPECT_EQ(*tree.get_elem(cursors[i].leaf), even(i));
    EXPECT_EQ(cursors[i].offset, 0u);
  }
}

TEST(BTreeBuild, PushThatMergesAddsNoLeaf) {
  TagRunTree tree;
  tree.push(TagRun{2, 1});
  const Cursor first = tree.push(TagRun{5, 3});
  const Cursor merged = tree.push(TagRun{5, 2});
  EXPECT_EQ(merged.leaf, first.leaf);
  // The offset is where the added part starts inside the merged element, which is the length of 3
  // it had before.
  EXPECT_EQ(merged.offset, 3u);
  EXPECT_EQ(tree.leaves().size(), 2u);
  EXPECT_EQ(*tree.get_elem(first.leaf), (TagRun{5, 5}));
  // Lengths 1 + 5 = 6; weights 2 * 1 + 5 * 5 = 27.
  EXPECT_EQ(tree.root_cache(), (RunCache{6, 2 + 25}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeBuild, Prepend) {
  struct Case {
    const char* name;
    std::vector<TagRun> before;  // pushed first
    TagRun added;
    std::vector<TagRun> after;
    // True when `added` joins the first element, in which case the leaf count must stay the same.
    bool merged;
  };
  const std::vector<Case> cases = {
      {"into an empty tree", {}, {3, 4}, {{3, 4}}, false},
      {"merging with the first element", {{3, 2}, {4, 1}}, {3, 5}, {{3, 7}, {4, 1}}, true},
      {"beside a different element", {{3, 2}}, {4, 1}, {{4, 1}, {3, 2}}, false},
      {"an even tag never merges", {{4, 2}}, {4, 1}, {{4, 1}, {4, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagRunTree tree;
    for (const TagRun& r : c.before)
      tree.push(r);
    const std::size_t leaves = tree.leaves().size();
    const Cursor at = tree.prepend(c.added);
    // Zero even after a merge, since the added run comes before the old one: prepending {3, 5} to
    // {3, 2} gives {3, 7} with the new part in front.
    EXPECT_EQ(at.offset, 0u);
    EXPECT_EQ(tree.first_leaf(), at.leaf);
    EXPECT_EQ(elements(tree), c.after);
    EXPECT_EQ(tree.leaves().size(), c.merged ? leaves : leaves + 1);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeBuild, TwelvePrependsSplitLikePushes) {
  TagRunTree tree;
  for (std::size_t i = 0; i < 12; ++i)
    tree.prepend(even(i));
  EXPECT_EQ(shape(tree), (Shape{{2}, {6, 6}}));
  const auto elems = elements(tree);
  // Each prepend goes before the earlier ones, so the last one, tag 22, is read first.
  for (std::size_t i = 0; i < 12; ++i)
    EXPECT_EQ(elems[i], even(11 - i));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

// Bulk building puts ten children in a node, not the twelve there is room for, and leaves the
// remainder in the last node of a level. A shape lists the child counts level by level from the
// root: 101 leaves need 11 nodes, those need 2 above them, and the root holds these 2.
TEST(BTreeBuild, FromIterShapes) {
  struct Case {
    std::size_t n;
    Shape shape;
  };
  const std::vector<Case> cases = {
      {0, {{0}}},
      {10, {{10}}},
      {11, {{2}, {10, 1}}},
      {100, {{10}, std::vector<std::size_t>(10, 10)}},
      {101,
       {{2},
        {10, 1},
        [] {
          std::vector<std::size_t> v(10, 10);
          v.push_back(1);
          return v;
        }()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<TagRun> runs;
    // All tags differ, so no two runs can merge and the elements must come back exactly as given.
    for (std::size_t i = 0; i < c.n; ++i)
      runs.push_back(TagRun{static_cast<std::uint32_t>(i), i % 3 + 1});
    const TagRunTree tree = TagRunTree::from_iter(runs);
    EXPECT_EQ(shape(tree), c.shape);
    EXPECT_EQ(elements(tree), runs);
    EXPECT_EQ(tree.get_internal(tree.root())->parent_slot, kFreshParentSlot);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeBuild, RecomputedCacheTreeFollowsTheSameShapes) {
  RangeTree tree;
  for (std::int64_t i = 0; i < 12; ++i)
    tree.push(Pos{i});
  EXPECT_EQ(shape(tree), (Shape{{2}, {6, 6}}));
  // This cache holds the first and the last value and the count, so 0 to 11 gives {0, 11} and 12.
  // The prepend below has to move the first value and leave the last alone.
  EXPECT_EQ(tree.root_cache(), (RangeCache{std::pair{0, 11}, 12}));
  tree.prepend(Pos{-1});
  EXPECT_EQ(tree.root_cache(), (RangeCache{std::pair{-1, 11}, 13}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
  std::vector<Pos> from;
  for (std::int64_t i = 0; i < 101; ++i)
    from.push_back(Pos{i});
  const RangeTree built = RangeTree::from_iter(from);
  EXPECT_EQ(built.root_cache(), (RangeCache{std::pair{0, 100}, 101}));
  EXPECT_EQ(find_violation(built), std::nullopt);
}

}  // namespace
}  // namespace dorv::btree::test
