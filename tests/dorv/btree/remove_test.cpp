// Removal and rebalancing: the worked counts of one rebalancing step, the
// climb through emptied nodes, level reduction and the stale-cursor case.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

using Shape = std::vector<std::vector<std::size_t>>;
using Counts = std::vector<std::size_t>;

// Tag 2i for element i keeps the runs from merging, so n runs give n leaves, and a removed run
// tells by its tag where it stood.
std::vector<TagRun> distinct_runs(std::size_t n) {
  std::vector<TagRun> runs;
  for (std::size_t i = 0; i < n; ++i)
    runs.push_back(TagRun{static_cast<std::uint32_t>(2 * i), 1});
  return runs;
}

ArenaIndex child(const TagRunTree& tree, ArenaIndex node, std::size_t i) {
  return tree.get_internal(node)->children[i].index;
}

void remove_first_leaf_of(TagRunTree& tree, ArenaIndex node) {
  tree.remove_leaf(Cursor{LeafIndex::from(child(tree, node, 0)), 0});
}

// A root over leaf-level nodes holding `counts` leaves: built in one pass
// (ten per node, the last one the remainder), then thinned from the front
// of each node without reaching a lacking count.
TagRunTree with_counts(const Counts& counts) {
  // For {10, 7, 6} this builds 26 elements as 10, 10 and 6, and the loop takes three leaves off
  // the second node. Only the last count may be below 6, because it is built as the remainder and
  // not thinned; thinning another node that far would start a rebalancing and spoil the counts.
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(10 * (counts.size() - 1) + counts.back()));
  for (std::size_t i = 0; i + 1 < counts.size(); ++i) {
    for (std::size_t k = counts[i]; k < 10; ++k)
      remove_first_leaf_of(tree, child(tree, tree.root(), i));
  }
  EXPECT_EQ(shape(tree).back(), counts);
  return tree;
}

TEST(BTreeRemove, WorkedCounts) {
  struct Case {
    const char* name;
    Counts before;
    std::size_t node;  // the node the step is about
    bool by_removal;   // a leaf of it is removed; else the step is called on it
    Counts after;
    std::size_t moved_to;  // where the given node ends up
  };
  // The sum decides between merging and sharing: 5 + 6 = 11 goes into one node, while 5 + 7 = 12
  // is evened out. When sharing, half the difference, rounded down, moves over: (10 - 2) / 2 = 4,
  // (8 - 4) / 2 = 2, and 3 / 2 = 1 for 5 and 8.
  const std::vector<Case> cases = {
      {"5 and 6 merge into the node", {10, 6, 6}, 2, true, {10, 11}, 1},
      {"5 and 7 even out to 6 and 6", {10, 7, 6}, 2, true, {10, 6, 6}, 2},
      {"5 at slot 0 takes the first child of 8 on its right", {6, 8}, 0, true, {6, 7}, 0},
      {"5 takes the last child of 8 on its left", {10, 8, 6}, 2, true, {10, 7, 6}, 2},
      {"2 and 10 even out, k = 4", {10, 10, 2}, 2, false, {10, 6, 6}, 2},
      {"4 and 8 even out, k = 2", {10, 8, 4}, 2, false, {10, 6, 6}, 2},
      {"6 and 6 stay, k = 0", {6, 6}, 0, false, {6, 6}, 0},
      {"one of 7 removed leaves 6 without rebalancing", {10, 7}, 1, true, {10, 6}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagRunTree tree = with_counts(c.before);
    const ArenaIndex node = child(tree, tree.root(), c.node);
    if (c.by_removal)
      remove_first_leaf_of(tree, node);
    else
      tree.handle_lack_single_layer(node);
    EXPECT_EQ(shape(tree).back(), c.after);
    ASSERT_TRUE(tree.get_internal(node)) << "the given node survives";
    // In the merge with the left neighbour the given node stays and the neighbour goes, so its
    // slot falls from 2 to 1. An index held by the caller still names the node after the step.
    EXPECT_EQ(tree.get_internal(node)->parent_slot, c.moved_to);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeRemove, StepReports) {
  // The only child of its parent: nothing changes, the parent is reported.
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(101));
  const ArenaIndex lone_parent = child(tree, tree.root(), 1);
  const ArenaIndex lone = child(tree, lone_parent, 0);
  // The step works only among the children of one parent. With no sibling to merge with or take
  // from, it leaves the one-leaf node alone and reports the parent, so the work can go on one
  // level up.
  EXPECT_EQ(tree.handle_lack_single_layer(lone), lone_parent);
  EXPECT_EQ(shape(tree), (Shape{{2}, {10, 1}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 1}}));

  // An emptied node goes and its parent is reported, though it keeps 9.
  TagRunTree big = TagRunTree::from_iter(distinct_runs(1000));
  const ArenaIndex parent = child(big, big.root(), 0);
  const ArenaIndex emptied = child(big, parent, 3);
  // Purging a leaf does not shorten this list, so the loop may walk it. The filter then drops the
  // dead entries and leaves the node with no children.
  for (const auto& c : big.get_internal(emptied)->children)
    big.purge(c.index);
  big.filter_deleted_children(emptied);
  EXPECT_EQ(big.handle_lack_single_layer(emptied), parent);
  EXPECT_FALSE(big.get_internal(emptied));
  EXPECT_EQ(big.get_internal(parent)->children.size(), 9u);
  big.recursive_update_cache(parent, false, std::nullopt);
  EXPECT_EQ(find_violation(big), std::nullopt);

  // The root is never rebalanced, only reduced.
  EXPECT_EQ(big.handle_lack_single_layer(big.root()), std::nullopt);
}

TEST(BTreeRemove, RemovingALeafOfAFiveUnderTheRootLeavesTheRoot) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(6));
  // Five is below the minimum of 6, but that minimum does not bind the root, which has no sibling
  // to take from.
  tree.remove_leaf(Cursor{LeafIndex::from(child(tree, tree.root(), 2)), 0});
  EXPECT_EQ(shape(tree), (Shape{{5}}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeRemove, EmptiedNodesGoUpToTheRootWhichCollapses) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(101));
  const ArenaIndex root = tree.root();
  const ArenaIndex last_leaf = tree.end_cursor()->leaf.arena();
  const ArenaIndex chain = child(tree, root, 1);
  // Removing this leaf empties its node and then the chain node above it. The root is left with
  // one internal child and takes over that child's ten nodes, so three levels of nodes become two
  // while the root keeps its index.
  const auto removed = tree.remove_leaf(Cursor{LeafIndex::from(last_leaf), 0});
  EXPECT_EQ(removed, (TagRun{200, 1}));
  EXPECT_FALSE(tree.get_internal(chain));
  EXPECT_EQ(tree.root(), root);
  EXPECT_EQ(shape(tree), (Shape{{10}, std::vector<std::size_t>(10, 10)}));
  EXPECT_EQ(tree.get_internal(root)->parent_slot, kFreshParentSlot);
  EXPECT_EQ(tree.get_internal(root)->parent, std::nullopt);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

// A tree whose caches name their first and last element has no cache for an
// empty child: the node a removal empties goes before the caches above it
// are recomputed.
TEST(BTreeRemove, ANodeLeftEmptyIsGoneBeforeAnyCacheIsRecomputed) {
  struct Case {
    const char* name;
    std::size_t elements;
    std::size_t drained_from_start;  // leaves the first node a single child
    bool last;                       // remove the last element, else the first
  };
  // RangeTrait panics when a first or last child has no range, so a recomputation that still saw
  // the emptied node at either end would stop the test.
  const std::vector<Case> cases = {
      {"a chain of only children at the end", 101, 0, true},
      {"the only child left at the start by a drain", 30, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pos> values;
    for (std::size_t i = 0; i < c.elements; ++i)
      values.push_back(Pos{static_cast<std::int64_t>(i)});
    RangeTree tree = RangeTree::from_iter(values);
    if (c.drained_from_start > 0) {
      const std::optional<LeafIndex> first = tree.first_leaf();
      Cursor end{*first, 0};
      // Nine steps from element 0 reach element 9 at offset 0, the open end of the range, so
      // elements 0 to 8 go. The drain has its own block so that it is finished before the shape is
      // read.
      for (std::size_t i = 0; i < c.drained_from_start; ++i)
        end = *tree.next_elem(end.leaf);
      { Drain<RangeTrait> drained(tree, QueryOutcome{{*first, 0}, true}, QueryOutcome{end, true}); }
      ASSERT_EQ(shape(tree).back().front(), 1u);
      values.erase(values.begin(),
                   values.begin() + static_cast<std::ptrdiff_t>(c.drained_from_start));
    }
    const Cursor at = c.last ? *tree.end_cursor() : Cursor{*tree.first_leaf(), 0};
    EXPECT_EQ(tree.remove_leaf(at), c.last ? values.back() : values.front());
    values.erase(c.last ? values.end() - 1 : values.begin());
    EXPECT_EQ(elements(tree), values);
    EXPECT_EQ(tree.root_cache().range, (std::pair{values.front().value, values.back().value}));
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeRemove, RemovingEverythingLeavesAnEmptyRoot) {
  TagRunTree tree;
  const ArenaIndex root = tree.root();
  // Each cursor is kept from its push through later splits and rebalancing, so this also checks
  // that a leaf keeps its index when it moves to another node.
  std::vector<Cursor> cursors;
  for (const TagRun& r : distinct_runs(300))
    cursors.push_back(tree.push(r));
  std::shuffle(cursors.begin(), cursors.end(), std::mt19937_64(42));
  for (const Cursor& c : cursors) {
    ASSERT_TRUE(tree.remove_leaf(c));
    ASSERT_EQ(find_violation(tree), std::nullopt);
  }
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.root(), root);
  EXPECT_EQ(tree.root_cache(), RunCache{});
}

TEST(BTreeRemove, StaleCursorsRemoveNothing) {
  TagRunTree tree;
  const Cursor gone = tree.push(TagRun{2, 1});
  tree.push(TagRun{4, 1});
  ASSERT_TRUE(tree.remove_leaf(gone));
  // The next leaf takes the freed slot with a new generation.
  const Cursor reused = tree.push(TagRun{6, 1});
  // Without reuse of the slot the old cursor would simply find nothing there, and the generation
  // check would go untested.
  ASSERT_EQ(reused.leaf.index.slot, gone.leaf.index.slot);
  EXPECT_EQ(tree.remove_leaf(gone), std::nullopt);
  EXPECT_EQ(elements(tree), (std::vector<TagRun>{{4, 1}, {6, 1}}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeRemove, RootWithASingleLeafIsNotReduced) {
  TagRunTree one;
  one.push(TagRun{2, 1});
  // A level can only go when the root's single child is an internal node; a leaf has no children
  // to hand to the root.
  one.try_reduce_levels();
  EXPECT_EQ(shape(one), (Shape{{1}}));
  EXPECT_EQ(find_violation(one), std::nullopt);
}

TEST(BTreeRemove, FilterDeletedChildrenKeepsTheLiveOnesInOrder) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(8));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  tree.filter_deleted_children(tree.root());
  EXPECT_EQ(leaves_in_order(tree), order);
  tree.purge(order[1].arena());
  tree.purge(order[5].arena());
  tree.filter_deleted_children(tree.root());
  EXPECT_EQ(leaves_in_order(tree),
            (std::vector<LeafIndex>{order[0], order[2], order[3], order[4], order[6], order[7]}));
}

TEST(BTreeRemove, LackOnThePathToALeafIsMended) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(1000));
  const ArenaIndex upper = child(tree, tree.root(), 9);
  const ArenaIndex thin = child(tree, upper, 9);
  const auto& children = tree.get_internal(thin)->children;
  // Leaves 3 to 9 go, so the node is left with three children, too few, and its leaf 0 is still
  // alive to name the path.
  for (std::size_t i = 3; i < 10; ++i)
    tree.purge(children[i].index);
  tree.filter_deleted_children(thin);
  tree.recursive_update_cache(thin, false, std::nullopt);
  const ArenaIndex leaf = child(tree, thin, 0);
  handle_lack_on_path_to_leaf(tree, leaf);
  // The path is read again after the mending, because leaves taken from the left neighbour come in
  // before this leaf and change its slot.
  for (const Idx& step : tree.get_path(leaf)) {
    if (step.arena.is_internal() && step.arena != tree.root()) {
      EXPECT_GE(tree.get_internal(step.arena)->children.size(), kMinChildren);
    }
  }
  // The left neighbour has 10, and (10 - 3) / 2 rounds down to 3, so this node ends with 3 + 3 = 6
  // and the neighbour with 7.
  EXPECT_EQ(tree.get_internal(thin)->children.size(), 6u);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

}  // namespace
}  // namespace dorv::btree::test
