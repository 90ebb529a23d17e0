// Insertion by query and at a cursor: where `insert` puts a unit element by
// position (caches kept by a known difference, or recomputed), the node split
// it causes, and how `insert_many_by_cursor` merges, places and builds.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "dorv/btree/check.h"
#include "model_check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

using Shape = std::vector<std::vector<std::size_t>>;

// Measures a `Pos` as one unit, so a `LengthFinder` over it searches by element index: position 2
// in `values(4)` is the element 20. The cache and the element must be measured alike, or the
// search would land elsewhere.
struct PosCount {
  static std::uint64_t of_cache(const RangeCache& c) { return widen(c.len); }
  static std::uint64_t of_elem(const Pos&) { return 1; }
};

// Unit runs with distinct even tags 100, 102, …: nothing merges.
TagRunTree unit_runs(std::size_t n) {
  TagRunTree tree;
  for (std::size_t i = 0; i < n; ++i)
    tree.push(TagRun{static_cast<std::uint32_t>(100 + 2 * i), 1});
  return tree;
}

// Repeats each tag once per unit. For unit runs that is one entry per element, so an index in the
// result is also a position in the tree.
std::vector<std::uint32_t> tags(const TagRunTree& tree) {
  std::vector<std::uint32_t> out;
  for (const TagRun& r : elements(tree))
    out.insert(out.end(), r.len, r.tag);
  return out;
}

// Values are multiples of ten from 0 up, so an inserted -1 cannot be mistaken for one of them.
RangeTree values(std::size_t n) {
  RangeTree tree;
  for (std::size_t i = 0; i < n; ++i)
    tree.push(Pos{static_cast<std::int64_t>(10 * i)});
  return tree;
}

std::vector<std::int64_t> values_of(const RangeTree& tree) {
  std::vector<std::int64_t> out;
  for (const Pos& p : elements(tree))
    out.push_back(p.value);
  return out;
}

TEST(BTreeInsertByQuery, EmptyTreeAppends) {
  TagRunTree tree;
  const InsertOutcome out = tree.insert(LengthFinder<RunLength>(0), TagRun{7, 1});
  EXPECT_EQ(out.split_right, std::nullopt);
  EXPECT_EQ(out.cursor, (Cursor{*tree.first_leaf(), 0}));
  EXPECT_EQ(tags(tree), std::vector<std::uint32_t>{7});

  // The same on a `RangeTree`, whose caches are recomputed instead of adjusted by a difference.
  RangeTree recomputed;
  const InsertOutcome r = recomputed.insert(LengthFinder<PosCount>(0), Pos{5});
  EXPECT_EQ(r.split_right, std::nullopt);
  EXPECT_EQ(values_of(recomputed), std::vector<std::int64_t>{5});
}

TEST(BTreeInsertByQuery, PositionsByKnownDifference) {
  // The start, two inner boundaries and the end. With runs of length 1 each position falls between
  // elements, so nothing is cut and `split_right` stays empty.
  for (std::uint64_t pos : {0u, 1u, 3u, 4u}) {
    SCOPED_TRACE(pos);
    TagRunTree tree = unit_runs(4);
    const InsertOutcome out = tree.insert(LengthFinder<RunLength>(pos), TagRun{1, 1});
    std::vector<std::uint32_t> want{100, 102, 104, 106};
    want.insert(want.begin() + static_cast<std::ptrdiff_t>(pos), 1);
    EXPECT_EQ(tags(tree), want);
    // Tag 1 matches no neighbour, so the new run gets a leaf of its own and the cursor points at
    // its start.
    EXPECT_EQ(out.cursor.offset, 0u);
    EXPECT_EQ(*tree.get_elem(out.cursor.leaf), (TagRun{1, 1}));
    EXPECT_EQ(out.split_right, std::nullopt);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
  // A position inside a longer element cuts it around the new one.
  TagRunTree tree;
  tree.push(TagRun{4, 3});
  // Position 1 cuts the run of 3 into 1 and 2 units. The returned `split_right` names the leaf
  // that holds the right part.
  const InsertOutcome out = tree.insert(LengthFinder<RunLength>(1), TagRun{6, 1});
  EXPECT_EQ(elements(tree), (std::vector<TagRun>{{4, 1}, {6, 1}, {4, 2}}));
  ASSERT_TRUE(out.split_right);
  EXPECT_EQ(*tree.get_elem(*out.split_right), (TagRun{4, 2}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeInsertByQuery, PositionsByRecomputation) {
  // The length finder lands on the element itself (offset 0: before it) or,
  // at the end, on the last one with offset 1 (after it).
  for (std::uint64_t pos : {0u, 2u, 4u}) {
    SCOPED_TRACE(pos);
    RangeTree tree = values(4);
    const InsertOutcome out = tree.insert(LengthFinder<PosCount>(pos), Pos{-1});
    std::vector<std::int64_t> want{0, 10, 20, 30};
    // Position and index agree here because a `Pos` counts as one unit. Position 4 equals the
    // total and therefore appends.
    want.insert(want.begin() + static_cast<std::ptrdiff_t>(pos), -1);
    EXPECT_EQ(values_of(tree), want);
    EXPECT_EQ(*tree.get_elem(out.cursor.leaf), Pos{-1});
    EXPECT_EQ(out.split_right, std::nullopt);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeInsertByQuery, ElevenAndOneSplitTheParent) {
  TagRunTree tree = unit_runs(11);
  // Eleven children still fit in one node. The twelfth makes it split into two halves of 6 under
  // the root.
  ASSERT_EQ(shape(tree), (Shape{{11}}));
  const InsertOutcome out = tree.insert(LengthFinder<RunLength>(5), TagRun{1, 1});
  EXPECT_EQ(shape(tree), (Shape{{2}, {6, 6}}));
  EXPECT_EQ(*tree.get_elem(out.cursor.leaf), (TagRun{1, 1}));
  // The cursor is returned after the node split and must still find the new element. Five unit
  // runs precede it, which puts it last in the left node.
  EXPECT_EQ(position_of(tree, out.cursor, [](const RunCache& c) { return c.len; }), 5u);
  EXPECT_EQ(find_violation(tree), std::nullopt);

  RangeTree recomputed = values(11);
  // Position 11 is the end of the tree, so the new element is appended and goes to the right half
  // of the split.
  const InsertOutcome r = recomputed.insert(LengthFinder<PosCount>(11), Pos{-1});
  EXPECT_EQ(shape(recomputed), (Shape{{2}, {6, 6}}));
  EXPECT_EQ(*recomputed.get_elem(r.cursor.leaf), Pos{-1});
  EXPECT_EQ(values_of(recomputed).back(), -1);
  EXPECT_EQ(find_violation(recomputed), std::nullopt);
}

TEST(BTreeInsertByQueryDeathTest, PositionPastTheEnd) {
  TagRunTree tree = unit_runs(3);
  // The search ends on the last element, which starts at 2, with offset 5 - 2 = 3 in a run of
  // length 1. The braces are escaped because the expected text is matched as a regular expression.
  EXPECT_DEATH(tree.insert(LengthFinder<RunLength>(5), TagRun{1, 1}),
               "elem.rle_len=1 but pos.offset=3 Elem:TagRun \\{ tag: 104, len: 1 \\}");
  RangeTree recomputed = values(3);
  // The same by count: the last element starts at 2, so position 4 leaves offset 2, past its
  // length of 1.
  EXPECT_DEATH(recomputed.insert(LengthFinder<PosCount>(4), Pos{-1}),
               "elem.rle_len=1 but pos.offset=2 Elem:Pos\\(20\\)");
}

TEST(BTreeInsertMany, OneItem) {
  PackTree tree;
  tree.insert_many_by_cursor(std::nullopt, std::vector<Pack>{{1, 3}});
  EXPECT_EQ(elements(tree), (std::vector<Pack>{{1, 3}}));
  // Without a cursor a single item is appended, even to a tree with content.
  tree.insert_many_by_cursor(std::nullopt, std::vector<Pack>{{2, 1}});
  EXPECT_EQ(elements(tree), (std::vector<Pack>{{1, 3}, {2, 1}}));
  // At a cursor inside an element: cut around it, or merged into it.
  tree.insert_many_by_cursor(Cursor{*tree.first_leaf(), 1}, std::vector<Pack>{{5, 1}});
  EXPECT_EQ(elements(tree), (std::vector<Pack>{{1, 1}, {5, 1}, {1, 2}, {2, 1}}));
  // The first leaf is {1, 1} by now, so offset 1 is its end and the item merges there, giving {1,
  // 3}. The {1, 2} behind tag 5 is separate and stays as it is.
  tree.insert_many_by_cursor(Cursor{*tree.first_leaf(), 1}, std::vector<Pack>{{1, 2}});
  EXPECT_EQ(elements(tree), (std::vector<Pack>{{1, 3}, {5, 1}, {1, 2}, {2, 1}}));
  // Nothing to insert changes nothing.
  tree.insert_many_by_cursor(Cursor{*tree.first_leaf(), 1}, std::vector<Pack>{});
  EXPECT_EQ(elements(tree).size(), 4u);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeInsertMany, MergePass) {
  struct Case {
    const char* name;
    std::vector<Pack> items;
    std::vector<Pack> built;
  };
  // Equal tags merge up to a length of 8 in these cases. A merged pair is closed at once: of three
  // items of length 2 the first two give 4, and the third stays alone although 4 + 2 would fit.
  const std::vector<Case> cases = {
      {"3 and 5 merge", {{1, 3}, {1, 5}}, {{1, 8}}},
      {"8 and 8 do not", {{1, 8}, {1, 8}}, {{1, 8}, {1, 8}}},
      {"different tags do not", {{1, 3}, {2, 5}}, {{1, 3}, {2, 5}}},
      {"a merged item is not tried again", {{1, 2}, {1, 2}, {1, 2}}, {{1, 4}, {1, 2}}},
      {"pairs", {{1, 2}, {1, 2}, {1, 2}, {1, 2}}, {{1, 4}, {1, 4}}},
      {"3, 5, 3", {{1, 3}, {1, 5}, {1, 3}}, {{1, 8}, {1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackTree tree;
    // No cursor is needed because the tree is still empty.
    tree.insert_many_by_cursor(std::nullopt, c.items);
    EXPECT_EQ(elements(tree), c.built);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeInsertMany, AtACursor) {
  const std::vector<Pack> items{{1, 4}, {1, 5}, {2, 1}};  // the merge pass keeps all three
  struct Case {
    const char* name;
    std::vector<Pack> before;
    // The index of the element under the cursor, counted in `before`; `offset` is a position
    // within that element.
    std::size_t element;
    std::size_t offset;
    std::vector<Pack> after;
  };
  // The first item may join the element before the boundary and the last item the one after it.
  // {1, 2} takes {1, 4} to reach 6, but {1, 5} would make 11 and stays separate. A cursor at an
  // element's start can still reach its predecessor, and a cursor inside an element cuts it.
  const std::vector<Case> cases = {
      {"after an element that takes the first item",
       {{1, 2}, {9, 1}},
       0,
       2,
       {{1, 6}, {1, 5}, {2, 1}, {9, 1}}},
      {"at the start of the element after one that takes it",
       {{1, 2}, {9, 1}},
       1,
       0,
       {{1, 6}, {1, 5}, {2, 1}, {9, 1}}},
      {"before the first element", {{9, 1}}, 0, 0, {{1, 4}, {1, 5}, {2, 1}, {9, 1}}},
      {"inside an element", {{9, 3}}, 0, 1, {{9, 1}, {1, 4}, {1, 5}, {2, 1}, {9, 2}}},
      {"the last element takes the first item, nothing follows",
       {{1, 2}},
       0,
       2,
       {{1, 6}, {1, 5}, {2, 1}}},
      {"after the last element, nothing merges", {{9, 2}}, 0, 2, {{9, 2}, {1, 4}, {1, 5}, {2, 1}}},
      {"the last item merges into the element after the boundary",
       {{7, 1}, {2, 3}},
       1,
       0,
       {{7, 1}, {1, 4}, {1, 5}, {2, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackTree tree;
    for (const Pack& p : c.before)
      tree.push(p);
    const LeafIndex at = leaves_in_order(tree).at(c.element);
    tree.insert_many_by_cursor(Cursor{at, c.offset}, items);
    EXPECT_EQ(elements(tree), c.after);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeInsertMany, BuildsAnEmptyTreeInGroupsOfTen) {
  // Different tags keep the merge pass from joining items, so the number of leaves equals the
  // number of items.
  auto distinct = [](std::size_t n) {
    std::vector<Pack> out;
    for (std::size_t i = 0; i < n; ++i)
      out.push_back(Pack{static_cast<std::uint32_t>(i), 1});
    return out;
  };
  struct Case {
    std::size_t items;
    Shape shape;
  };
  // Each level is grouped by ten and the remainder gets a node of its own, even with a single
  // child: 101 items give 11 nodes, these give groups of 10 and 1, and the root holds 2.
  for (const Case& c : {Case{25, {{3}, {10, 10, 5}}}, Case{10, {{10}}}, Case{2, {{2}}},
                        Case{101, {{2}, {10, 1}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 1}}}}) {
    SCOPED_TRACE(c.items);
    PackTree tree;
    // Building puts a new root in place and frees the empty one, so an index of the root taken
    // before this call no longer names a node.
    const ArenaIndex old_root = tree.root();
    tree.insert_many_by_cursor(std::nullopt, distinct(c.items));
    EXPECT_EQ(shape(tree), c.shape);
    EXPECT_EQ(elements(tree), distinct(c.items));
    EXPECT_NE(tree.root(), old_root);
    EXPECT_FALSE(tree.contains(old_root));
    EXPECT_EQ(find_violation(tree), std::nullopt);
    // Every node starts below full: a new element fits at any boundary.
    for (const LeafIndex l : leaves_in_order(tree)) {
      // A copy is taken for each boundary, so that every insertion meets the tree as it was built
      // and not one filled by earlier rounds. Tag 999 matches no neighbour and therefore needs a
      // new leaf.
      PackTree copy = tree;
      copy.insert_by_path(Cursor{l, 0}, Pack{999, 1});
      ASSERT_EQ(find_violation(copy), std::nullopt);
    }
  }
}

TEST(BTreeInsertManyDeathTest, NoCursorOnATreeWithContent) {
  PackTree tree;
  tree.push(Pack{1, 1});
  // Two items are needed to reach this check, because a single item without a cursor is simply
  // appended.
  EXPECT_DEATH(tree.insert_many_by_cursor(std::nullopt, std::vector<Pack>{{2, 1}, {3, 1}}),
               "Cursor must be provided when tree is not empty");
}

}  // namespace
}  // namespace dorv::btree::test
