// Changes in place over a range of cursors, and the filtered walk that
// rewrites caches on its way down.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dorv/btree/check.h"
#include "model_check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

std::vector<TagRun> distinct_runs(std::size_t n, std::size_t len) {
  std::vector<TagRun> runs;
  for (std::size_t i = 0; i < n; ++i)
    runs.push_back(TagRun{static_cast<std::uint32_t>(2 * i + 2), len});
  return runs;
}

// The update that sets every element's tag to `tag`, reporting the change.
auto retag(std::uint32_t tag, std::vector<TagRun>* seen = nullptr) {
  return [tag, seen](TagRun& r) -> std::optional<RunCache> {
    if (seen)
      seen->push_back(r);
    const RunCache before = TagRunTrait::get_elem_cache(r);
    r.tag = tag;
    return TagRunTrait::cache_difference(TagRunTrait::get_elem_cache(r), before);
  };
}

// The update that empties every element.
auto empty_all(TagRun& r) -> std::optional<RunCache> {
  const RunCache before = TagRunTrait::get_elem_cache(r);
  r.len = 0;
  return TagRunTrait::cache_difference(RunCache{}, before);
}

TEST(BTreeUpdate, Ranges) {
  // Twelve runs of length 3 with tags 2, 4, …, 24: units 0–35.
  struct Case {
    const char* name;
    std::size_t start;
    bool start_left;  // a boundary position on the left element's end
    std::size_t end;
    bool end_left;
    std::vector<TagRun> seen;  // what the update was shown
    std::size_t new_leaves;
  };
  const std::vector<Case> cases = {
      {"an empty range inside an element cuts it", 4, false, 4, false, {}, 1},
      {"whole elements", 3, false, 9, false, {{4, 3}, {6, 3}}, 0},
      {"cut at both ends", 4, false, 10, false, {{4, 2}, {6, 3}, {8, 1}}, 2},
      {"inside one element", 31, false, 32, false, {{22, 1}}, 2},
      {"to the end of the tree", 33, false, 36, false, {{24, 3}}, 0},
      {"from the end of the tree", 36, false, 36, false, {}, 0},
      {"boundaries on the left elements' ends", 3, true, 9, true, {{4, 3}, {6, 3}}, 0},
  };
  auto len_of = [](const RunCache& c) { return static_cast<std::size_t>(c.len); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagRunTree tree = TagRunTree::from_iter(distinct_runs(12, 3));
    std::vector<std::uint32_t> model;
    for (const TagRun& r : elements(tree))
      model.insert(model.end(), r.len, r.tag);
    const Cursor start = *cursor_at(tree, c.start, c.start_left, len_of);
    const Cursor end = *cursor_at(tree, c.end, c.end_left, len_of);
    std::vector<TagRun> seen;
    const NewLeaves made = tree.update(start, end, retag(1, &seen));
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(made.size(), c.new_leaves);
    std::fill(model.begin() + static_cast<std::ptrdiff_t>(c.start),
              model.begin() + static_cast<std::ptrdiff_t>(c.end), 1);
    std::vector<std::uint32_t> flat;
    for (const TagRun& r : elements(tree))
      flat.insert(flat.end(), r.len, r.tag);
    EXPECT_EQ(flat, model);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

TEST(BTreeUpdate, EndsOnEitherSideOfEmptyElementsAtOnePosition) {
  TagRunTree tree = TagRunTree::from_iter(std::vector<TagRun>{{2, 2}, {4, 0}, {6, 0}, {8, 2}});
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  std::vector<TagRun> seen;
  tree.update(Cursor{order[3], 0}, Cursor{order[0], 2}, retag(1, &seen));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(elements(tree), (std::vector<TagRun>{{2, 2}, {4, 0}, {6, 0}, {8, 2}}));
}

TEST(BTreeUpdateDeathTest, StartAfterEnd) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(30, 2));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  EXPECT_DEATH(tree.update(Cursor{order[9], 1}, Cursor{order[4], 0}, retag(1)),
               "broken invariant: a range's start lies after its end");
}

TEST(BTreeUpdate, ReportsTheCutsEndFirst) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(4, 4));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  const NewLeaves made = tree.update(Cursor{order[1], 1}, Cursor{order[2], 3}, retag(1));
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(*tree.get_elem(made[0]), (TagRun{6, 1}));  // after the end
  EXPECT_EQ(*tree.get_elem(made[1]), (TagRun{1, 3}));  // the start's right part
  EXPECT_EQ(elements(tree), (std::vector<TagRun>{{2, 4}, {4, 1}, {1, 3}, {1, 3}, {6, 1}, {8, 4}}));
}

TEST(BTreeUpdate, EmptiedElementsGoAfterTheCaches) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(40, 2));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  const RunCache before = tree.root_cache();
  const NewLeaves made = tree.update(Cursor{order[5], 0}, Cursor{order[25], 0}, empty_all);
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(elements(tree).size(), 20u);
  EXPECT_EQ(tree.root_cache().len, before.len - 40);
  for (std::size_t i = 5; i < 25; ++i)
    EXPECT_FALSE(tree.contains(order[i].arena()));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeUpdate, ACutOffLeafThatWasEmptiedIsNotReported) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(3, 6));
  const LeafIndex middle = leaves_in_order(tree)[1];
  const NewLeaves made = tree.update(Cursor{middle, 2}, Cursor{middle, 4}, empty_all);
  // The part after the end is reported; the emptied middle part is gone.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(*tree.get_elem(made[0]), (TagRun{4, 2}));
  EXPECT_EQ(elements(tree), (std::vector<TagRun>{{2, 6}, {4, 2}, {4, 2}, {6, 6}}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeUpdate, FunctionsWithoutDifferencesRecomputeOnlyTheRoot) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(30, 2));
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  std::size_t calls = 0;
  tree.update(Cursor{order[3], 0}, Cursor{order[17], 0}, [&calls](TagRun&) {
    ++calls;
    return std::optional<RunCache>{};
  });
  EXPECT_EQ(calls, 14u);
  EXPECT_EQ(find_violation(tree), std::nullopt);

  // A tree without differences recomputes the path of each reported leaf.
  RangeTree recomputed;
  for (std::int64_t i = 0; i < 30; ++i)
    recomputed.push(Pos{i});
  const std::vector<LeafIndex> leaves = leaves_in_order(recomputed);
  recomputed.update(Cursor{leaves[4], 0}, Cursor{leaves[20], 0}, [](Pos& p) {
    p.value += 100;
    return std::optional<NoDiff>(NoDiff{});
  });
  EXPECT_EQ(find_violation(recomputed), std::nullopt);
  EXPECT_EQ(recomputed.get_elem(leaves[4])->value, 104);
}

// Counts the additions of a difference to a cache in the tree's nodes (not
// the summing of differences).
struct CountingTrait : TagRunTrait {
  static inline std::size_t additions = 0;
  static void add_diff(Cache& c, const CacheDiff& d) {
    ++additions;
    TagRunTrait::add_diff(c, d);
  }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) {
    TagRunTrait::add_diff(d, other);
  }
};

TEST(BTreeUpdate, TwoLeavesUnderOneParentMoveTheGrandparentsSlotOnce) {
  BTree<CountingTrait> tree = BTree<CountingTrait>::from_iter(distinct_runs(300, 1));
  ASSERT_EQ(shape(tree).size(), 3u);  // root, grandparents, parents of the leaves
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  CountingTrait::additions = 0;
  tree.update(Cursor{order[42], 0}, Cursor{order[44], 0}, [](TagRun& r) {
    r.tag += 1;
    return std::optional<RunCache>(RunCache{0, 1});
  });
  // Two leaf slots, then the parent's slot in the grandparent and the
  // grandparent's in the root, once each.
  EXPECT_EQ(CountingTrait::additions, 4u);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeUpdate, DeletingSpans) {
  // Visible spans, one of them already deleted.
  std::vector<Span> spans;
  for (std::uint32_t i = 0; i < 30; ++i)
    spans.push_back(Span{10 * i, 4, Status{false, i == 7 ? std::int16_t{1} : std::int16_t{0}}, {}});
  SpanTree tree = SpanTree::from_iter(spans);
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  std::vector<std::uint32_t> reported;
  auto remove = [&reported](Span& s) -> std::optional<SpanCache> {
    if (!s.active())
      return std::nullopt;
    reported.push_back(s.id);
    s.status.delete_times = 1;
    return SpanCache{-static_cast<std::int32_t>(s.len), 0};
  };
  const std::int32_t before = tree.root_cache().len;
  tree.update(Cursor{order[6], 0}, Cursor{order[9], 0}, remove);
  EXPECT_EQ(reported, (std::vector<std::uint32_t>{60, 80}));
  EXPECT_EQ(tree.root_cache().len, before - 8);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeUpdate, FilteredWalkDescendsOnlyWhereSpansChanged) {
  std::vector<Span> spans;
  for (std::uint32_t i = 0; i < 500; ++i) {
    Span s{i, 1};
    if (i == 3 || i == 250 || i == 251)
      s.diff_status = Status{false, 1};
    spans.push_back(s);
  }
  SpanTree tree = SpanTree::from_iter(spans);
  std::vector<std::int32_t> examined;
  std::vector<std::uint32_t> reached;
  tree.update_cache_and_elem_with_filter(
      [&examined](SpanCache& c) {
        examined.push_back(c.changed_num);
        const bool enter = c.changed_num > 0;
        c.changed_num = 0;
        return enter;
      },
      [&reached](Span& s) {
        reached.push_back(s.id);
        s.diff_status.reset();
      });
  std::sort(reached.begin(), reached.end());
  // Only the leaves with a pending status are reached. Examined: the root's
  // 5 children, the 10 of each of the two nodes entered below it and the 10
  // of each of the two leaf-level nodes entered; above 0 were two slots on
  // each level above the leaves and the three leaves.
  EXPECT_EQ(reached, (std::vector<std::uint32_t>{3, 250, 251}));
  EXPECT_EQ(examined.size(), 5u + 20u + 20u);
  EXPECT_EQ(std::count_if(examined.begin(), examined.end(), [](std::int32_t n) { return n > 0; }),
            2 + 2 + 3);
  EXPECT_EQ(tree.root_cache().changed_num, 0);
  for (const Span& s : elements(tree))
    EXPECT_FALSE(s.diff_status);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

}  // namespace
}  // namespace dorv::btree::test
