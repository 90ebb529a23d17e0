// Navigation: paths, neighbours on a level, cursor order, stepping one unit,
// the ends of the tree, and the structural helpers.
#include <gtest/gtest.h>

#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

// Pushes one element per length, with tags 0, 2, 4 and so on. No two tags are equal, so nothing
// merges, not even a zero-length element, and leaf i in order is the element made from lengths[i].
TagRunTree pushed(const std::vector<std::size_t>& lengths) {
  TagRunTree tree;
  for (std::size_t i = 0; i < lengths.size(); ++i)
    tree.push(TagRun{static_cast<std::uint32_t>(2 * i), lengths[i]});
  return tree;
}

TEST(BTreeNavigate, Paths) {
  TagRunTree tree = pushed(std::vector<std::size_t>(12, 1));  // root over 6 + 6
  EXPECT_EQ(tree.get_path(tree.root()).size(), 1u);
  EXPECT_EQ(tree.get_path(tree.root())[0], (Idx{tree.root(), 0}));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  const Path path = tree.get_path(order[8].arena());
  // Three steps are the root, an internal node and the leaf. Element 8 lies past the six of the
  // first node, so it is slot 8 - 6 = 2 of the node in slot 1.
  ASSERT_EQ(path.size(), 3u);
  EXPECT_EQ(path[0], (Idx{tree.root(), 0}));
  EXPECT_EQ(path[1].arr, 1);
  EXPECT_EQ(path[2], (Idx{order[8].arena(), 2}));
}

TEST(BTreeNavigate, NeighboursOnALevel) {
  TagRunTree tree = pushed(std::vector<std::size_t>(12, 1));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  auto root = tree.get_internal(tree.root());
  const ArenaIndex left = root->children[0].index;
  const ArenaIndex right = root->children[1].index;
  struct Case {
    const char* name;
    ArenaIndex at;
    std::optional<ArenaIndex> next, prev;
  };
  // Leaves 5 and 6 have different parents but are neighbours on the leaf level, so a lookup among
  // one node's children would miss them. No value means the level ends there; the root is alone on
  // its level.
  const std::vector<Case> cases = {
      {"the root", tree.root(), std::nullopt, std::nullopt},
      {"the first leaf", order[0].arena(), order[1].arena(), std::nullopt},
      {"the last child of a node", order[5].arena(), order[6].arena(), order[4].arena()},
      {"the first child of a node", order[6].arena(), order[7].arena(), order[5].arena()},
      {"the last leaf", order[11].arena(), std::nullopt, order[10].arena()},
      {"an internal node", left, right, std::nullopt},
      {"the last internal node", right, std::nullopt, left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree.next_same_level_in_node(c.at), c.next);
    EXPECT_EQ(tree.prev_same_level_in_node(c.at), c.prev);
  }
}

TEST(BTreeNavigate, NextSibling) {
  TagRunTree tree = pushed(std::vector<std::size_t>(12, 1));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  Path root_only = tree.get_path(tree.root());
  EXPECT_FALSE(tree.next_sibling(root_only));

  // The last leaf has nothing to its right at any step, so the call fails, and a failed call must
  // leave the path as it was rather than half moved. The copy shows this.
  Path last = tree.get_path(order[11].arena());
  const Path kept = last;
  EXPECT_FALSE(tree.next_sibling(last));
  EXPECT_EQ(last, kept);

  // Across a node boundary the step above moves too.
  Path crossing = tree.get_path(order[5].arena());
  EXPECT_TRUE(tree.next_sibling(crossing));
  EXPECT_EQ(crossing, tree.get_path(order[6].arena()));

  // On a prefix only the prefix's last step moves.
  Path prefix = tree.get_path(order[0].arena());
  // The 2 limits the move to path[0] and path[1], so path[1] goes from the first internal node to
  // the second. path[2] still names leaf 0, which means the three steps together no longer
  // describe one way down the tree.
  EXPECT_TRUE(tree.next_sibling(prefix, 2));
  EXPECT_EQ(prefix[1], tree.get_path(order[6].arena())[1]);
  EXPECT_EQ(prefix[2], tree.get_path(order[0].arena())[2]);
}

TEST(BTreeNavigate, CompareCursors) {
  TagRunTree tree = pushed(std::vector<std::size_t>(30, 3));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  struct Case {
    Cursor a, b;
    std::strong_ordering want;
  };
  // The end of element 3 and the start of element 4 are the same place in units, 12, yet they
  // compare as different: the leaf decides first, and the offset counts only within one leaf.
  const std::vector<Case> cases = {
      {{order[3], 1}, {order[3], 1}, std::strong_ordering::equal},
      {{order[3], 1}, {order[3], 2}, std::strong_ordering::less},
      {{order[3], 3}, {order[4], 0}, std::strong_ordering::less},
      {{order[4], 0}, {order[3], 3}, std::strong_ordering::greater},
      {{order[1], 0}, {order[29], 0}, std::strong_ordering::less},
      {{order[29], 2}, {order[6], 1}, std::strong_ordering::greater},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tree.compare_pos(c.a, c.b), c.want);
}

TEST(BTreeNavigate, ShiftByOneUnitSkipsEmptyElements) {
  // Elements 6 and 7 (the first two of the second node) are empty.
  TagRunTree tree = pushed({1, 1, 1, 1, 1, 3, 0, 0, 2, 1, 1, 2});
  ASSERT_EQ(shape(tree).back(), (std::vector<std::size_t>{6, 6}));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  struct Case {
    Cursor from;
    std::optional<Cursor> to;
  };
  // From {5, 2}, the last unit of a length-3 element, one step passes both empty leaves and a node
  // boundary to reach {8, 0}. The last unit of the tree has no next unit, so the answer there is
  // no cursor, not the end cursor.
  const std::vector<Case> cases = {
      {{order[5], 0}, Cursor{order[5], 1}}, {{order[5], 2}, Cursor{order[8], 0}},
      {{order[6], 0}, Cursor{order[8], 1}},  // an empty element's offset 0 is unit 8
      {{order[11], 1}, std::nullopt},       {{order[11], 0}, Cursor{order[11], 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tree.shift_path_by_one_offset(c.from), c.to);
}

TEST(BTreeNavigate, EndsOfTheTree) {
  TagRunTree empty;
  EXPECT_EQ(empty.first_leaf(), std::nullopt);
  EXPECT_EQ(empty.end_cursor(), std::nullopt);

  TagRunTree tree = pushed({2, 5, 4});
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  EXPECT_EQ(tree.first_leaf(), order[0]);
  EXPECT_EQ(tree.end_cursor(), (Cursor{order[2], 4}));
  EXPECT_EQ(tree.next_elem(order[0]), (Cursor{order[1], 0}));
  EXPECT_EQ(tree.next_elem(order[2]), std::nullopt);
}

TEST(BTreeNavigate, PurgeFreesASubtreeAndIgnoresStaleIndexes) {
  TagRunTree tree = TagRunTree::from_iter(std::vector<TagRun>(100, TagRun{2, 1}));
  const ArenaIndex sub = tree.get_internal(tree.root())->children[3].index;
  tree.purge(sub);
  EXPECT_FALSE(tree.get_internal(sub));
  EXPECT_EQ(tree.nodes().size(), 10u);  // the root and nine nodes
  EXPECT_EQ(tree.leaves().size(), 90u);
  // Purging frees the node and its leaves but does not touch the parent's list, which still has
  // ten entries, one of them dead. Dropping that entry is left to filter_deleted_children.
  EXPECT_EQ(tree.get_internal(tree.root())->children.size(), 10u);
  tree.purge(sub);
  EXPECT_EQ(tree.nodes().size(), 10u);
  EXPECT_EQ(tree.leaves().size(), 90u);
}

TEST(BTreeNavigate, ParentSlotRenumbering) {
  TagRunTree tree = TagRunTree::from_iter(std::vector<TagRun>(50, TagRun{2, 1}));
  // Positions at or past the end, and nodes whose children are leaves,
  // change nothing.
  tree.update_children_parent_slot_from(tree.root(), 5);
  const ArenaIndex leafy = tree.get_internal(tree.root())->children[0].index;
  tree.update_children_parent_slot_from(leafy, 0);
  EXPECT_EQ(find_violation(tree), std::nullopt);
  // Slots 2, 3 and 4 are written anew here with the values they already had, so a correct tree
  // stays correct.
  tree.update_children_parent_slot_from(tree.root(), 2);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeNavigate, PathsSpillPastTenSteps) {
  Path path;
  for (std::uint8_t i = 0; i < 25; ++i)
    path.push_back(Idx{ArenaIndex::leaf(Index{i, thunderdome::Generation::first()}), i});
  ASSERT_EQ(path.size(), 25u);
  EXPECT_TRUE(path.spilled());
  // The copy is taken while the path is spilled, so the comparison after two reversals also covers
  // copying in that state.
  const Path copy = path;
  path.reverse();
  for (std::uint8_t i = 0; i < 25; ++i)
    EXPECT_EQ(path[i].arr, 24 - i);
  path.reverse();
  EXPECT_EQ(path, copy);
  path.pop_back();
  EXPECT_EQ(path.back().arr, 23);
}

}  // namespace
}  // namespace dorv::btree::test
