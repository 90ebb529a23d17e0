// Trees deeper than the ten steps a path holds inline: every operation
// still works, paths move to the heap.
#include <gtest/gtest.h>

#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

// Splitting the root again and again adds a level each time: `levels`
// levels, root and leaves included, over `leaves` leaves.
TagRunTree deep(std::size_t levels, std::size_t leaves) {
  TagRunTree tree;
  // The tags 0, 2, 4, … differ from one another, so no push merges and the tree ends up with
  // exactly `leaves` leaves.
  for (std::size_t i = 0; i < leaves; ++i)
    tree.push(TagRun{static_cast<std::uint32_t>(2 * i), 1});
  // `shape` lists the levels of internal nodes and leaves out the leaves, hence the + 1: for 14
  // levels the loop stops at 13 rows.
  while (shape(tree).size() + 1 < levels)
    tree.split_at(tree.root());
  return tree;
}

TEST(BTreeDeep, PathsLongerThanTenSteps) {
  TagRunTree tree = deep(14, 4);
  ASSERT_EQ(find_violation(tree), std::nullopt);
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  ASSERT_EQ(order.size(), 4u);
  Path path = tree.get_path(order[0].arena());
  EXPECT_EQ(path.size(), 14u);
  EXPECT_TRUE(path.spilled());
  // `next_sibling` moves the path in place. Comparing it with a freshly computed path would expose
  // a stale entry at any of the 14 levels.
  for (std::size_t i = 1; i < order.size(); ++i) {
    ASSERT_TRUE(tree.next_sibling(path));
    EXPECT_EQ(path, tree.get_path(order[i].arena()));
  }
  EXPECT_FALSE(tree.next_sibling(path));
  EXPECT_EQ(tree.compare_pos(Cursor{order[3], 0}, Cursor{order[0], 1}),
            std::strong_ordering::greater);
  EXPECT_EQ(tree.prev_same_level_in_node(order[2].arena()), order[1].arena());
  // Offset 0 plus one reaches the end of a unit element, which is answered as the start of the
  // next leaf.
  EXPECT_EQ(tree.shift_path_by_one_offset(Cursor{order[1], 0}), (Cursor{order[2], 0}));
}

TEST(BTreeDeep, InsertAndRemoveKeepWorking) {
  TagRunTree tree = deep(13, 3);
  std::vector<TagRun> model = elements(tree);
  for (std::uint32_t i = 0; i < 40; ++i) {
    const std::vector<LeafIndex> order = leaves_in_order(tree);
    // The leaf order is read again for each insertion, since the index is taken modulo the current
    // count: 0 % 3 = 0 first, then 7 % 4 = 3.
    const std::size_t at = (i * 7) % order.size();
    tree.insert_by_path(Cursor{order[at], 0}, TagRun{1000 + 2 * i, 1});
    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), TagRun{1000 + 2 * i, 1});
    ASSERT_EQ(find_violation(tree), std::nullopt) << "insertion " << i;
    ASSERT_EQ(elements(tree), model);
  }
  // Starts from 43 elements, 3 built and 40 inserted, and compares tree and model after each
  // removal down to none.
  while (!model.empty()) {
    const std::vector<LeafIndex> order = leaves_in_order(tree);
    const std::size_t at = (model.size() * 5) % order.size();
    ASSERT_EQ(tree.remove_leaf(Cursor{order[at], 0}), model[at]);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    ASSERT_EQ(find_violation(tree), std::nullopt) << model.size() << " left";
    ASSERT_EQ(elements(tree), model);
  }
  EXPECT_TRUE(tree.empty());
}

}  // namespace
}  // namespace dorv::btree::test
