// Reading in order: the in-order iterator, the filtered breadth-first walk
// and the leaf walk between two paths.
#include <gtest/gtest.h>

#include <vector>

#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

// Every third run has tag 0 and lengths cycle through 1 to 4: {0, 1}, {1, 2}, {2, 3}, {0, 4}, {4,
// 1}. Neighbours differ in tag, so none merge, and a shorter list is a prefix of a longer one.
std::vector<TagRun> runs(std::size_t n) {
  std::vector<TagRun> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(TagRun{static_cast<std::uint32_t>(i % 3 == 0 ? 0 : i), i % 4 + 1});
  return out;
}

// Relies on `next` giving a null pointer at the end, and copies each element out of the tree.
std::vector<TagRun> collect(ElemIter<TagRunTree> it) {
  std::vector<TagRun> out;
  while (const auto e = it.next())
    out.push_back(*e);
  return out;
}

TEST(BTreeIter, InOrder) {
  for (std::size_t n : {0u, 1u, 7u, 11u, 130u, 1234u}) {
    SCOPED_TRACE(n);
    const TagRunTree tree = TagRunTree::from_iter(runs(n));
    auto it = tree.iter();
    EXPECT_EQ(collect(tree.iter()), runs(n));
    for (std::size_t i = 0; i < n; ++i)
      it.next();
    // An exhausted iterator keeps answering null, hence the second call.
    EXPECT_EQ(it.next(), nullptr);
    EXPECT_EQ(it.next(), nullptr);
  }
  // Trees built by pushes and removals too (nodes of varying counts).
  TagRunTree tree;
  std::vector<Cursor> cursors;
  for (const TagRun& r : runs(500))
    cursors.push_back(tree.push(r));
  // The cursors come from the pushes and are used after later pushes have split nodes. The step of
  // 3 removes exactly the runs of tag 0.
  for (std::size_t i = 0; i < cursors.size(); i += 3)
    tree.remove_leaf(cursors[i]);
  EXPECT_EQ(collect(tree.iter()), elements(tree));
}

TEST(BTreeIter, SkipAndNth) {
  const TagRunTree tree = TagRunTree::from_iter(runs(30));
  auto it = tree.iter();
  EXPECT_EQ(it.advance_by(12), 0u);
  EXPECT_EQ(*it.next(), runs(30)[12]);
  EXPECT_EQ(*it.nth(3), runs(30)[16]);
  // `advance_by` answers how many steps it could not make. `nth(3)` skipped 13–15 and gave 16, so
  // 17–29 were left: 20 - 13 = 7.
  EXPECT_EQ(it.advance_by(20), 7u);
  EXPECT_EQ(it.next(), nullptr);
}

TEST(BTreeIter, SkipAndNthOnTheLeafAndRangeWalks) {
  const TagRunTree tree = TagRunTree::from_iter(runs(150));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  auto leaf_of = [](const auto& item) { return LeafIndex::from(item->path.back().arena); };

  // Both end paths belong to the walk, leaves 10 to 30. `nth(2)` further down skips 16 and 17 and
  // gives 18.
  Iter<TagRunTree> leaves(tree, tree.get_path(order[10].arena()), tree.get_path(order[30].arena()));
  EXPECT_EQ(leaves.advance_by(5), 0u);
  EXPECT_EQ(leaf_of(leaves.next()), order[15]);
  EXPECT_EQ(leaf_of(leaves.nth(2)), order[18]);
  EXPECT_EQ(leaves.advance_by(20), 8u);  // 19–30 were left
  EXPECT_EQ(leaves.next(), std::nullopt);
  EXPECT_EQ(leaves.nth(0), std::nullopt);

  // The leaf under the start cursor counts as the first piece, although offset 1 is already the
  // end of that run (140 % 4 + 1 = 1). The third piece is therefore leaf 142.
  auto pieces = tree.iter_range(Cursor{order[140], 1}, std::nullopt, false);
  const auto third = pieces.nth(2);
  ASSERT_TRUE(third);
  EXPECT_EQ(leaf_of(third), order[142]);
  EXPECT_EQ(pieces.advance_by(10), 3u);  // 143–149 were left
}

TEST(BTreeIter, FilteredWalkCarriesPositions) {
  const std::vector<TagRun> all = runs(700);
  const TagRunTree tree = TagRunTree::from_iter(all);
  // Enter only what holds a tagged unit; carry the position of each child.
  auto filter = [](const RunCache& c) { return std::pair{c.weight > 0, c.len}; };
  // The filter's second value is added up over what comes before a child, so the carried number is
  // the child's start position.
  auto walk = tree.iter_with_filter<std::int64_t>(filter);
  std::vector<std::pair<std::int64_t, TagRun>> got;
  while (auto item = walk.next())
    got.emplace_back(item->carried, *item->elem);
  std::vector<std::pair<std::int64_t, TagRun>> want;
  std::int64_t pos = 0;
  for (const TagRun& r : all) {
    if (r.tag != 0)
      want.emplace_back(pos, r);
    // Runs of tag 0 advance the position too, since what the walk skips still takes up length: run
    // 4 starts at 1 + 2 + 3 + 4 = 10.
    pos += static_cast<std::int64_t>(r.len);
  }
  EXPECT_EQ(got, want);

  // Nothing passes: nothing below the root is entered.
  const TagRunTree untagged = TagRunTree::from_iter(std::vector<TagRun>(300, TagRun{0, 2}));
  auto none = untagged.iter_with_filter<std::int64_t>(filter);
  EXPECT_EQ(none.next(), std::nullopt);
}

TEST(BTreeIter, LeafWalkBetweenPaths) {
  const TagRunTree tree = TagRunTree::from_iter(runs(150));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  auto count = [&](Iter<TagRunTree> it) {
    std::vector<LeafIndex> seen;
    while (auto item = it.next()) {
      // The walk updates its path step by step, so each one is compared with a path computed from
      // the leaf.
      EXPECT_EQ(item->path, tree.get_path(item->path.back().arena));
      seen.push_back(LeafIndex::from(item->path.back().arena));
    }
    return seen;
  };
  const Path first = tree.get_path(order[20].arena());
  // Equal end paths give that one leaf and not an empty walk.
  EXPECT_EQ(count(Iter<TagRunTree>(tree, first, first)), std::vector<LeafIndex>{order[20]});
  EXPECT_EQ(count(Iter<TagRunTree>(tree, first, tree.get_path(order[33].arena()))),
            (std::vector<LeafIndex>(order.begin() + 20, order.begin() + 34)));
  // An empty path as the end means there is no bound: the walk goes on to the last leaf.
  EXPECT_EQ(count(Iter<TagRunTree>(tree, tree.get_path(order[140].arena()), Path{})),
            (std::vector<LeafIndex>(order.begin() + 140, order.end())));
}

}  // namespace
}  // namespace dorv::btree::test
