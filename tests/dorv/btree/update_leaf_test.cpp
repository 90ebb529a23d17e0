// The update of one leaf: the pieces an update leaves and where they go, the
// removal of an emptied leaf with its rebalancing, and the node split made
// before a parent would fill up.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

using Shape = std::vector<std::vector<std::size_t>>;

// Each run has length 2. Tags rise by `step`, so a nonzero step keeps neighbours from sharing a
// tag and joining: runs_of(3, 3, 2) gives {3, 2}, {5, 2}, {7, 2}.
std::vector<TagRun> runs_of(std::size_t n, std::uint32_t first_tag, std::uint32_t step) {
  std::vector<TagRun> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(TagRun{static_cast<std::uint32_t>(first_tag + step * i), 2});
  return out;
}

// Adds the runs one at a time. The split cases count on 10 or 11 of them sitting directly under
// the root.
TagRunTree pushed(const std::vector<TagRun>& runs) {
  TagRunTree tree;
  for (const TagRun& r : runs)
    tree.push(r);
  return tree;
}

// The callback overwrites the element and hands back up to two pieces; each case then checks where
// these ended up. The 10 + 2 case shows that the split comes first: 10 children part into 5 and 5,
// and both pieces join the left node, giving 7 and 5. Splitting the 12 children afterwards would
// even them out at 6 and 6.
TEST(BTreeUpdateLeaf, PiecesAndRemoval) {
  struct Case {
    const char* name;
    std::vector<TagRun> before;
    std::size_t leaf;
    TagRun now;  // what the update makes of the element
    std::optional<TagRun> first;
    std::optional<TagRun> second;
    bool alive;
    // Left empty in the split cases, which skips the comparison of contents; the new leaves and
    // the shape are still checked.
    std::vector<TagRun> after;
    // A first piece that takes over an emptied element's leaf is not listed, since that leaf is
    // not new. A piece that joined the next leaf is listed as the joined element, such as {7, 3}
    // from {7, 1} and {7, 2}.
    std::vector<TagRun> new_leaves;  // their elements
    Shape shape;
  };
  // With no tag in common, a piece can join a neighbour only where a case gives it that
  // neighbour's tag.
  const std::vector<TagRun> three = runs_of(3, 3, 2);  // tags 3, 5, 7: odd, all different
  const std::vector<Case> cases = {
      {"an emptied element without pieces goes",
       three,
       1,
       {5, 0},
       {},
       {},
       false,
       {{3, 2}, {7, 2}},
       {},
       {{2}}},
      {"an emptied element gives its place to the first piece",
       three,
       1,
       {5, 0},
       TagRun{9, 1},
       {},
       true,
       {{3, 2}, {9, 1}, {7, 2}},
       {},
       {{3}}},
      {"an emptied element takes the first piece, the second follows",
       three,
       1,
       {5, 0},
       TagRun{9, 1},
       TagRun{11, 1},
       true,
       {{3, 2}, {9, 1}, {11, 1}, {7, 2}},
       {{11, 1}},
       {{4}}},
      {"an empty first piece: only the second is placed",
       three,
       1,
       {5, 1},
       TagRun{9, 0},
       TagRun{11, 1},
       true,
       {{3, 2}, {5, 1}, {11, 1}, {7, 2}},
       {{11, 1}},
       {{4}}},
      {"both pieces empty: nothing is placed",
       three,
       1,
       {5, 1},
       TagRun{9, 0},
       TagRun{11, 0},
       true,
       {{3, 2}, {5, 1}, {7, 2}},
       {},
       {{3}}},
      {"a single piece joins the next leaf",
       three,
       1,
       {5, 1},
       TagRun{7, 1},
       {},
       true,
       {{3, 2}, {5, 1}, {7, 3}},
       {{7, 3}},
       {{3}}},
      {"a single piece never joins the previous leaf",
       three,
       1,
       {3, 1},
       TagRun{3, 1},
       {},
       true,
       {{3, 2}, {3, 1}, {3, 1}, {7, 2}},
       {{3, 1}},
       {{4}}},
      {"two pieces never join a neighbour",
       three,
       1,
       {5, 1},
       TagRun{9, 1},
       TagRun{7, 1},
       true,
       {{3, 2}, {5, 1}, {9, 1}, {7, 1}, {7, 2}},
       {{9, 1}, {7, 1}},
       {{5}}},
      {"the last leaf's piece becomes a leaf after it",
       three,
       2,
       {7, 1},
       TagRun{7, 1},
       {},
       true,
       {{3, 2}, {5, 2}, {7, 1}, {7, 1}},
       {{7, 1}},
       {{4}}},
      {"11 + 1 splits the parent first",
       runs_of(11, 2, 2),
       2,
       {6, 1},
       TagRun{99, 1},
       {},
       true,
       {},
       {{99, 1}},
       {{2}, {6, 6}}},
      {"10 + 1 does not split",
       runs_of(10, 2, 2),
       2,
       {6, 1},
       TagRun{99, 1},
       {},
       true,
       {},
       {{99, 1}},
       {{11}}},
      {"10 + 2 splits the parent first",
       runs_of(10, 2, 2),
       2,
       {6, 1},
       TagRun{99, 1},
       TagRun{97, 1},
       true,
       {},
       {{99, 1}, {97, 1}},
       {{2}, {7, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagRunTree tree = pushed(c.before);
    // Picked by position before the update. The index is kept because it must still name the same
    // leaf afterwards if that leaf stays.
    const LeafIndex target = leaves_in_order(tree).at(c.leaf);
    std::size_t calls = 0;
    const LeafUpdateOutcome out = tree.update_leaf(target, [&](TagRun& e) {
      ++calls;
      e = c.now;
      return ElemChange<TagRun>{true, c.first, c.second};
    });
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(out.alive, c.alive);
    EXPECT_EQ(tree.contains(target.arena()), c.alive);
    if (!c.after.empty()) {
      EXPECT_EQ(elements(tree), c.after);
    }
    // Has to stop the test on a mismatch, because the loop below indexes `out.new_leaves` by the
    // expected count.
    ASSERT_EQ(out.new_leaves.size(), c.new_leaves.size());
    // Read again after the update, as new leaves shift the positions behind the target.
    const std::vector<LeafIndex> order = leaves_in_order(tree);
    // The lookup of `target` needs the leaf to be still there. The case that removes it expects no
    // new leaves, so this loop does not run for it.
    for (std::size_t k = 0; k < c.new_leaves.size(); ++k) {
      EXPECT_EQ(*tree.get_elem(out.new_leaves[k]), c.new_leaves[k]);
      // They follow the updated leaf directly, in order.
      const auto at = std::find(order.begin(), order.end(), target) - order.begin();
      EXPECT_EQ(order.at(static_cast<std::size_t>(at) + 1 + k), out.new_leaves[k]);
    }
    EXPECT_EQ(shape(tree), c.shape);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

// The callback leaves the element alone and says so with `false`, so the caches from before the
// call still hold.
TEST(BTreeUpdateLeaf, NoChangeRecomputesNothing) {
  TagRunTree tree = pushed(runs_of(3, 3, 2));
  const LeafIndex target = leaves_in_order(tree)[0];
  const LeafUpdateOutcome out = tree.update_leaf(target, [](TagRun&) {
    return ElemChange<TagRun>{false, {}, {}};
  });
  EXPECT_TRUE(out.alive);
  EXPECT_TRUE(out.new_leaves.empty());
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

// Compares the cache of each ancestor before and after one leaf goes. This works by position only
// because no node is rebalanced: a leaf-level node built with 10 leaves keeps 9, and even 6 is not
// lacking.
TEST(BTreeUpdateLeaf, AnEmptiedElementTakesItsMeasuresFromEveryAncestor) {
  TagRunTree tree = TagRunTree::from_iter(runs_of(400, 2, 2));
  const LeafIndex target = leaves_in_order(tree)[123];
  // A copy, since the leaf is gone by the time its measures are subtracted.
  const TagRun gone = *tree.get_elem(target);
  const RunCache before = tree.root_cache();
  // Taken before the update, as the removed leaf has no path afterwards. An entry's `arr` is its
  // place among the children of the entry before it.
  const Path path = tree.get_path(target.arena());
  std::vector<RunCache> slots;
  // Starts at 1 because the root has no slot in a parent, and stops before the last entry because
  // the leaf's own slot disappears with it.
  for (std::size_t level = 1; level + 1 < path.size(); ++level)
    slots.push_back(tree.get_internal(path[level - 1].arena)->children[path[level].arr].cache);
  const LeafUpdateOutcome out = tree.update_leaf(target, [](TagRun& e) {
    e.len = 0;
    return ElemChange<TagRun>{true, {}, {}};
  });
  EXPECT_FALSE(out.alive);
  const RunCache lost = TagRunTrait::get_elem_cache(gone);
  // The root's cache is held apart from the child slots, so it needs its own check.
  EXPECT_EQ(tree.root_cache(), (RunCache{before.len - lost.len, before.weight - lost.weight}));
  for (std::size_t level = 1; level + 1 < path.size(); ++level) {
    const RunCache now = tree.get_internal(path[level - 1].arena)->children[path[level].arr].cache;
    EXPECT_EQ(now,
              (RunCache{slots[level - 1].len - lost.len, slots[level - 1].weight - lost.weight}));
  }
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

// Puts the two sides of the threshold next to each other: removing one leaf takes 6 to 5, which
// rebalances, and 7 to 6, which does not.
TEST(BTreeUpdateLeaf, RemovalRebalancesAParentLeftLacking) {
  // Two leaf-level nodes: the first thinned to 6 or 7 leaves, the second 10.
  for (std::size_t count : {6u, 7u}) {
    SCOPED_TRACE(count);
    TagRunTree tree = TagRunTree::from_iter(runs_of(20, 2, 2));
    // Removes the first leaf 10 - count times, so 4 times for 6 and 3 times for 7. The leaves are
    // listed anew each time because the previous first one is gone.
    for (std::size_t k = count; k < 10; ++k)
      tree.remove_leaf(Cursor{leaves_in_order(tree)[0], 0});
    ASSERT_EQ(shape(tree), (Shape{{2}, {count, 10}}));
    // Position 2 lies in the thinned first node. Once 5 leaves remain there, the 15 under both
    // nodes are shared out as 7 and 8.
    const LeafUpdateOutcome out = tree.update_leaf(leaves_in_order(tree)[2], [](TagRun& e) {
      e.len = 0;
      return ElemChange<TagRun>{true, {}, {}};
    });
    EXPECT_FALSE(out.alive);
    // 5 and 10 even out; 6 is not lacking.
    EXPECT_EQ(shape(tree), count == 6 ? (Shape{{2}, {7, 8}}) : (Shape{{2}, {6, 10}}));
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

// All runs share tag 3, so the piece matches the leaf right after it and only the border between
// the two parents keeps them apart.
TEST(BTreeUpdateLeaf, APieceNeverJoinsALeafUnderAnotherParent) {
  TagRunTree tree = TagRunTree::from_iter(std::vector<TagRun>(20, TagRun{3, 1}));
  ASSERT_EQ(shape(tree), (Shape{{2}, {10, 10}}));
  // Position 9 is the last leaf of the first node; its successor, position 10, is the first leaf
  // of the second.
  const LeafIndex last_of_first = leaves_in_order(tree)[9];
  const LeafUpdateOutcome out = tree.update_leaf(last_of_first, [](TagRun&) {
    // `false` speaks only of the element itself; the piece is placed all the same.
    return ElemChange<TagRun>{false, TagRun{3, 1}, {}};
  });
  ASSERT_EQ(out.new_leaves.size(), 1u);
  EXPECT_EQ(leaves_in_order(tree)[10], out.new_leaves[0]);
  // The piece became the eleventh leaf of the first node. Had it joined its successor, the shape
  // would still be 10 and 10.
  EXPECT_EQ(shape(tree), (Shape{{2}, {11, 10}}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

}  // namespace
}  // namespace dorv::btree::test
