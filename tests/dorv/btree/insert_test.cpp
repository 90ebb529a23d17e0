// Insertion at a cursor: which of absorb, merge left, merge right and split
// happens, the cursors it returns, and the node splits it causes.
#include <gtest/gtest.h>

#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

using Shape = std::vector<std::vector<std::size_t>>;

// `n` elements of length 2 with distinct even tags: nothing merges, and
// only an element of the same tag would be absorbed.
TagRunTree distinct(std::size_t n) {
  TagRunTree tree;
  for (std::size_t i = 0; i < n; ++i)
    tree.push(TagRun{static_cast<std::uint32_t>(2 * i + 100), 2});
  return tree;
}

// Reads the order anew on each call, so the index refers to the tree as it is now. An index past
// the last leaf throws from `at`.
LeafIndex leaf_at(const TagRunTree& tree, std::size_t i) {
  return leaves_in_order(tree).at(i);
}

TEST(BTreeInsert, Branches) {
  struct Case {
    const char* name;
    std::vector<TagRun> before;
    std::size_t offset;  // in the first element
    TagRun added;
    std::vector<TagRun> after;
    bool same_leaf;  // the content went into the element under the cursor
    // Whether the insertion cuts the element under the cursor, which is when `split_right` is set.
    bool split;
  };
  // An equal even tag is absorbed at any offset. An equal odd tag merges at the two ends but not
  // inside: {3, 1} at offset 2 of {3, 4} leaves three runs of 2, 1 and 2 that stay separate.
  const std::vector<Case> cases = {
      {"absorbed inside", {{4, 3}}, 1, {4, 2}, {{4, 5}}, true, false},
      {"absorbed at the start", {{4, 3}}, 0, {4, 2}, {{4, 5}}, true, false},
      {"merged on the left", {{3, 2}}, 0, {3, 1}, {{3, 3}}, true, false},
      {"merged on the right", {{3, 2}}, 2, {3, 1}, {{3, 3}}, true, false},
      {"before, not mergeable", {{3, 2}}, 0, {5, 1}, {{5, 1}, {3, 2}}, false, false},
      {"after, not mergeable", {{3, 2}}, 2, {5, 1}, {{3, 2}, {5, 1}}, false, false},
      {"equal odd tags inside are split",
       {{3, 4}},
       2,
       {3, 1},
       {{3, 2}, {3, 1}, {3, 2}},
       false,
       true},
      {"inside, other tag", {{3, 4}}, 1, {5, 2}, {{3, 1}, {5, 2}, {3, 3}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagRunTree tree;
    for (const TagRun& r : c.before)
      tree.push(r);
    const Cursor at{leaf_at(tree, 0), c.offset};
    const InsertOutcome out = tree.insert_by_path(at, c.added);
    EXPECT_EQ(elements(tree), c.after);
    EXPECT_EQ(find_violation(tree), std::nullopt);
    EXPECT_EQ(out.split_right.has_value(), c.split);
    if (c.same_leaf) {
      // Merging on the left moves the content's start to the element's start.
      EXPECT_EQ(out.cursor, (Cursor{at.leaf, c.offset == 0 ? 0 : c.offset}));
    } else {
      // The content got a leaf of its own, so the cursor must name that leaf, at its start, and
      // not the one inserted at.
      EXPECT_NE(out.cursor.leaf, at.leaf);
      EXPECT_EQ(out.cursor.offset, 0u);
      EXPECT_EQ(*tree.get_elem(out.cursor.leaf), c.added);
    }
    if (out.split_right) {
      // `before` holds one element in these cases, so the right part of a cut is the last element
      // of the result.
      EXPECT_EQ(*tree.get_elem(*out.split_right), c.after.back());
    }
  }
}

TEST(BTreeInsert, SplitInAParentOfTenSplitsTheParentAfterwards) {
  TagRunTree tree = distinct(10);
  // Offset 1 is the middle of a run of length 2, so the element is cut and the parent gains two
  // children, the new run and the right part: 10 + 2 = 12, which splits into 6 and 6.
  const Cursor at{leaf_at(tree, 4), 1};
  const InsertOutcome out = tree.insert_by_path(at, TagRun{1, 1});
  EXPECT_EQ(shape(tree), (Shape{{2}, {6, 6}}));
  EXPECT_EQ(out.cursor.offset, 0u);
  // The new element ends up last in the left node and the right part first in the right one, so
  // the returned leaves must hold across the split.
  EXPECT_EQ(leaf_at(tree, 5), out.cursor.leaf);
  ASSERT_TRUE(out.split_right);
  EXPECT_EQ(leaf_at(tree, 6), *out.split_right);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeInsert, SplitInAParentOfElevenSplitsTheParentFirst) {
  struct Case {
    std::size_t element;
    Shape shape;
  };
  // Two more children would make 13, so the 11 are first split into 5 and 6 and the half with the
  // cursor receives both. Element 2 is in the left half, 5 + 2 = 7; element 7 is in the right
  // half, 6 + 2 = 8.
  for (const Case& c : {Case{2, {{2}, {7, 6}}}, Case{7, {{2}, {5, 8}}}}) {
    SCOPED_TRACE(c.element);
    TagRunTree tree = distinct(11);
    const Cursor at{leaf_at(tree, c.element), 1};
    const InsertOutcome out = tree.insert_by_path(at, TagRun{1, 1});
    EXPECT_EQ(shape(tree), c.shape);
    EXPECT_EQ(leaf_at(tree, c.element + 1), out.cursor.leaf);
    EXPECT_EQ(leaf_at(tree, c.element + 2), *out.split_right);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeInsert, SplitLeafIfNeededAtBoundaries) {
  TagRunTree tree = distinct(12);  // two nodes of 6
  const std::vector<LeafIndex> order = leaves_in_order(tree);

  // Nothing follows the last element, so there is no `new_pos`. The slot is one past the last
  // child of its node, and `prev_in_parent` is the sibling before the cursor's leaf.
  const LeafSplit at_end = tree.split_leaf_if_needed(Cursor{order[11], 2});
  EXPECT_EQ(at_end.new_pos, std::nullopt);
  EXPECT_EQ(at_end.insert_slot, 6u);
  EXPECT_EQ(at_end.prev_in_parent, order[10]);
  EXPECT_EQ(at_end.new_leaf, std::nullopt);

  // The two answers refer to different nodes: `new_pos` is the start of the next leaf, in the
  // second node, while slot 6 is the end of the first node.
  const LeafSplit across = tree.split_leaf_if_needed(Cursor{order[5], 2});
  EXPECT_EQ(across.new_pos, (Cursor{order[6], 0}));
  EXPECT_EQ(across.insert_slot, 6u);

  const LeafSplit first = tree.split_leaf_if_needed(Cursor{order[0], 0});
  EXPECT_EQ(first.new_pos, (Cursor{order[0], 0}));
  EXPECT_EQ(first.insert_slot, 0u);
  EXPECT_EQ(first.prev_in_parent, std::nullopt);

  // Comes last because it changes the tree: the cut adds a leaf at slot 4, right after the left
  // part at slot 3, while the calls before it only look up a boundary.
  const LeafSplit inside = tree.split_leaf_if_needed(Cursor{order[3], 1});
  ASSERT_TRUE(inside.new_leaf);
  EXPECT_EQ(inside.new_pos, (Cursor{*inside.new_leaf, 0}));
  EXPECT_EQ(inside.insert_slot, 4u);
  EXPECT_EQ(inside.prev_in_parent, order[2]);
  EXPECT_EQ(elements(tree).size(), 13u);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeInsert, NodeSplitPutsTheNewNodeRightAfterTheOldOne) {
  TagRunTree tree = distinct(18);
  // Eighteen pushes split the last node twice, at 12 children each time, which leaves three nodes
  // of 6.
  ASSERT_EQ(shape(tree), (Shape{{3}, {6, 6, 6}}));
  auto root = tree.get_internal(tree.root());
  const ArenaIndex second = root->children[1].index;
  const ArenaIndex third = root->children[2].index;
  // Six insertions before the first leaf bring the first node to 12 children and split it. The
  // tags 0 to 10 do not occur in the tree, so nothing merges.
  for (std::uint32_t i = 0; i < 6; ++i)
    tree.insert_by_path(Cursor{leaf_at(tree, 0), 0}, TagRun{2 * i, 1});
  EXPECT_EQ(shape(tree), (Shape{{4}, {6, 6, 6, 6}}));
  // The new node takes slot 1, so the two nodes behind it move up by one, and the slot stored in
  // each of them has to follow.
  EXPECT_EQ(tree.get_internal(second)->parent_slot, 2);
  EXPECT_EQ(tree.get_internal(third)->parent_slot, 3);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeInsert, SplitsClimbToTheRoot) {
  TagRunTree tree;
  const ArenaIndex root = tree.root();
  std::size_t pushed = 0;
  // Pushes until there are three levels of internal nodes, which takes two splits of the root.
  while (shape(tree).size() < 3) {
    tree.push(TagRun{static_cast<std::uint32_t>(2 * pushed), 1});
    ++pushed;
  }
  // The root keeps its arena index while the tree grows: its children move down into new nodes
  // below it.
  EXPECT_EQ(tree.root(), root);
  EXPECT_EQ(shape(tree).front(), std::vector<std::size_t>{2});
  EXPECT_EQ(tree.get_internal(root)->parent_slot, 0);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeInsert, ChildrenFromNewElements) {
  TagRunTree tree = distinct(3);
  const Index parent = tree.root().index();
  struct Case {
    std::optional<TagRun> first, second;
    std::vector<TagRun> made;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {}},
      {TagRun{7, 2}, std::nullopt, {{7, 2}}},
      {std::nullopt, TagRun{9, 1}, {{9, 1}}},
      {TagRun{7, 2}, TagRun{9, 1}, {{7, 2}, {9, 1}}},
  };
  for (const Case& c : cases) {
    // A missing first element leaves no gap: with `second` alone the result has one child, at
    // index 0.
    const auto children = tree.children_from_new_elems(parent, c.first, c.second);
    ASSERT_EQ(children.size(), c.made.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
      auto l = tree.get_leaf(children[i].index);
      ASSERT_TRUE(l);
      EXPECT_EQ(l->elem, c.made[i]);
      EXPECT_EQ(l->parent, parent);
      EXPECT_EQ(children[i].cache, TagRunTrait::get_elem_cache(c.made[i]));
      // Frees the leaf again, so that the final check sees the tree with its three elements and no
      // extra leaves.
      tree.purge(children[i].index);
    }
  }
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

}  // namespace
}  // namespace dorv::btree::test
