// Cache maintenance: the three ways of `recursive_update_cache` and the
// dirty-map pass leave every cache equal to a recomputation.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

std::vector<TagRun> runs(std::size_t n) {
  std::vector<TagRun> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(TagRun{static_cast<std::uint32_t>(2 * i), i % 4 + 1});
  return out;
}

// Changes the element of `leaf` in place; answers the cache difference.
RunCache change(TagRunTree& tree, LeafIndex leaf, TagRun now) {
  TagRun& e = *tree.get_elem_mut(leaf);
  const RunCache before = TagRunTrait::get_elem_cache(e);
  e = now;
  return TagRunTrait::cache_difference(TagRunTrait::get_elem_cache(now), before);
}

TEST(BTreeCache, ThreeWaysAfterAnInPlaceChangeAgree) {
  enum class Way { known_difference, first_level, full };
  for (Way way : {Way::known_difference, Way::first_level, Way::full}) {
    for (std::size_t which : {0u, 137u, 499u}) {
      SCOPED_TRACE(::testing::Message() << "way " << static_cast<int>(way) << " leaf " << which);
      TagRunTree tree = TagRunTree::from_iter(runs(500));
      const LeafIndex leaf = leaves_in_order(tree)[which];
      const RunCache diff = change(tree, leaf, TagRun{7, 9});
      switch (way) {
        case Way::known_difference:
          tree.recursive_update_cache(leaf.arena(), true, diff);
          break;
        case Way::first_level:
          tree.recursive_update_cache(leaf.arena(), true, std::nullopt);
          break;
        case Way::full:
          tree.recursive_update_cache(leaf.arena(), false, std::nullopt);
          break;
      }
      EXPECT_EQ(find_violation(tree), std::nullopt);
    }
  }
}

TEST(BTreeCache, LeafUnderTheRootAndTheRootItself) {
  TagRunTree tree = TagRunTree::from_iter(runs(5));
  const LeafIndex leaf = leaves_in_order(tree)[2];
  // The leaf's entry is set and a zero difference leaves the root behind.
  change(tree, leaf, TagRun{9, 3});
  tree.recursive_update_cache(leaf.arena(), true, RunCache{});
  EXPECT_NE(find_violation(tree), std::nullopt);
  // Recomputing at the root brings only the root cache up to date.
  tree.recursive_update_cache(tree.root(), true, std::nullopt);
  EXPECT_EQ(find_violation(tree), std::nullopt);

  const RunCache diff = change(tree, leaf, TagRun{11, 1});
  tree.recursive_update_cache(leaf.arena(), true, diff);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeCache, RecomputedCachesIgnoreTheDifferencePaths) {
  std::vector<Pos> values;
  for (std::int64_t i = 0; i < 300; ++i)
    values.push_back(Pos{i});
  RangeTree tree = RangeTree::from_iter(values);
  for (std::size_t which : {0u, 150u, 299u}) {
    const LeafIndex leaf = leaves_in_order(tree)[which];
    tree.get_elem_mut(leaf)->value = -1000 - static_cast<std::int64_t>(which);
    tree.recursive_update_cache(leaf.arena(), RangeTrait::USES_DIFF, std::nullopt);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
  EXPECT_EQ(tree.root_cache(), (RangeCache{std::pair{-1000, -1299}, 300}));
}

TEST(BTreeCache, DirtyMapPass) {
  // An empty map only recomputes the root cache.
  TagRunTree flat = TagRunTree::from_iter(runs(5));
  const LeafIndex leaf = leaves_in_order(flat)[1];
  change(flat, leaf, TagRun{9, 3});
  flat.recursive_update_cache(leaf.arena(), true, RunCache{});
  flat.update_dirty_cache_map({});
  EXPECT_EQ(find_violation(flat), std::nullopt);

  // Two leaves under one parent: the parent's entry grows by both.
  TagRunTree tree = TagRunTree::from_iter(runs(500));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  const Index parent = tree.get_leaf(order[20].arena())->parent;
  auto p = tree.get_internal(ArenaIndex::internal(parent));
  const RunCache before = tree.get_internal(*p->parent)->children[p->parent_slot].cache;
  TagRunTree::DirtyMap dirty;
  const RunCache d1 = change(tree, order[20], TagRun{1, 5});
  const RunCache d2 = change(tree, order[21], TagRun{3, 2});
  dirty.emplace(order[20].arena(), d1);
  dirty.emplace(order[21].arena(), d2);
  tree.update_dirty_cache_map(std::move(dirty));
  RunCache grown = before;
  TagRunTrait::add_diff(grown, d1);
  TagRunTrait::add_diff(grown, d2);
  EXPECT_EQ(tree.get_internal(*p->parent)->children[p->parent_slot].cache, grown);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

// A leaf and its parent both dirty: the parent's own entry lags behind a
// change its caller already wrote into the parent. Whichever a wave visits
// first, the result is exact; many random layouts cover both orders.
TEST(BTreeCache, DirtyLeafAndDirtyParentInAnyOrder) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 200; ++round) {
    TagRunTree tree = TagRunTree::from_iter(runs(300 + round));
    const std::vector<LeafIndex> order = leaves_in_order(tree);
    TagRunTree::DirtyMap dirty;
    const std::size_t picks = 1 + rng() % 6;
    for (std::size_t k = 0; k < picks; ++k) {
      const std::size_t i = rng() % (order.size() - 1);
      if (dirty.contains(order[i].arena()) || dirty.contains(order[i + 1].arena()))
        continue;
      const ArenaIndex parent = ArenaIndex::internal(tree.get_leaf(order[i].arena())->parent);
      const RunCache d1 = change(tree, order[i], TagRun{5, 1 + rng() % 7});
      dirty.emplace(order[i].arena(), d1);
      if (ArenaIndex::internal(tree.get_leaf(order[i + 1].arena())->parent) != parent)
        continue;
      const RunCache d2 = change(tree, order[i + 1], TagRun{7, 1 + rng() % 7});
      tree.recursive_update_cache(order[i + 1].arena(), true, RunCache{});
      auto [entry, added] = dirty.try_emplace(parent, d2);
      if (!added)
        TagRunTrait::combine_diffs(entry->second, d2);
    }
    tree.update_dirty_cache_map(std::move(dirty));
    ASSERT_EQ(find_violation(tree), std::nullopt) << "round " << round;
  }
}

}  // namespace
}  // namespace dorv::btree::test
