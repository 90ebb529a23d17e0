// Draining ranges: what a drain hands out, the cuts it makes at both ends,
// what its drop leaves behind (every cache exact, emptied nodes gone, the
// boundary paths rebalanced), and random drains against a vector.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dorv/btree/check.h"
#include "model_check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

using Shape = std::vector<std::vector<std::size_t>>;
using Finder = LengthFinder<RunLength>;

// Tags start at 2, so with `len` 1 the unit at position u carries tag 2u + 2, the formula later
// tests use to name survivors.
std::vector<TagRun> distinct_runs(std::size_t n, std::size_t len) {
  std::vector<TagRun> runs;
  for (std::size_t i = 0; i < n; ++i)
    runs.push_back(TagRun{static_cast<std::uint32_t>(2 * i + 2), len});
  return runs;
}

// Expands each run into `len` copies of its tag. Cuts and empty elements do not show in the
// result, so it compares content independently of how it is split into elements.
std::vector<std::uint32_t> units(const TagRunTree& tree) {
  std::vector<std::uint32_t> out;
  for (const TagRun& r : elements(tree))
    out.insert(out.end(), r.len, r.tag);
  return out;
}

std::optional<QueryOutcome> at(const TagRunTree& tree, std::uint64_t pos) {
  return tree.query_with_finder_return(Finder(pos)).first;
}

// Drains units [from, to) found by length, taking at most `take` elements
// before the drop; answers what was handed out.
std::vector<TagRun> drain(TagRunTree& tree, std::uint64_t from, std::uint64_t to,
                          std::size_t take = SIZE_MAX) {
  // Both ends are looked up as constructor arguments, before the drain exists. The drain is
  // destroyed when the function returns, so callers see the tree as the drop leaves it.
  std::vector<TagRun> out;
  Drain<TagRunTrait> d(tree, at(tree, from), at(tree, to));
  while (out.size() < take) {
    std::optional<TagRun> e = d.next();
    if (!e)
      break;
    out.push_back(*e);
  }
  return out;
}

TEST(BTreeDrain, Ranges) {
  // 50 runs of length 2 (tags 2, 4, …): units 0–99.
  struct Case {
    const char* name;
    std::uint64_t from, to;
    std::vector<TagRun> handed_out;
    // Counts the elements still in the tree, remainders of cut ones included. For 5 to 11, units 5
    // and 10 leave their elements, which keep one unit each, and two whole elements go: 50 - 2 =
    // 48.
    std::size_t elements_after;
  };
  const std::vector<Case> cases = {
      {"an empty range inside an element cuts it", 5, 5, {}, 51},
      {"an empty range on a boundary", 4, 4, {}, 50},
      {"the last unit of an element", 21, 22, {{22, 1}}, 50},
      {"whole elements", 4, 10, {{6, 2}, {8, 2}, {10, 2}}, 47},
      {"cut at both ends", 5, 11, {{6, 1}, {8, 2}, {10, 2}, {12, 1}}, 48},
      {"from the start", 0, 33, {}, 34},
      {"to the end", 61, 100, {}, 31},
      {"everything", 0, 100, {}, 0},
      {"at the end", 100, 100, {}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagRunTree tree = TagRunTree::from_iter(distinct_runs(50, 2));
    std::vector<std::uint32_t> model = units(tree);
    const std::vector<TagRun> out = drain(tree, c.from, c.to);
    // An empty list also stands in the cases whose long result is not spelled out, such as
    // "everything", so it is not compared. The length sum below covers those.
    if (!c.handed_out.empty()) {
      EXPECT_EQ(out, c.handed_out);
    }
    std::size_t handed = 0;
    for (const TagRun& r : out)
      handed += r.len;
    EXPECT_EQ(handed, c.to - c.from);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(c.from),
                model.begin() + static_cast<std::ptrdiff_t>(c.to));
    EXPECT_EQ(units(tree), model);
    // Needed besides the units: draining 5 to 5 leaves the same 100 units, but the cut makes 51
    // elements out of 50.
    EXPECT_EQ(elements(tree).size(), c.elements_after);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

// Both cuts fall in the same element: of 10 units, 3 stay on the left, 4 are handed out and 3 stay
// on the right. The two remainders are not joined again, although their tags are equal.
TEST(BTreeDrain, InsideOneElementHandsOutTheMiddle) {
  TagRunTree tree;
  tree.push(TagRun{4, 10});
  EXPECT_EQ(drain(tree, 3, 7), (std::vector<TagRun>{{4, 4}}));
  EXPECT_EQ(elements(tree), (std::vector<TagRun>{{4, 3}, {4, 3}}));
}

TEST(BTreeDrain, EverythingLeavesAnEmptyRoot) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(700, 1));
  // Kept to show that the root survives under the same arena index while the nodes and leaves
  // below it are freed.
  const ArenaIndex root = tree.root();
  EXPECT_EQ(drain(tree, 0, 700).size(), 700u);
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(tree.root(), root);
  EXPECT_EQ(tree.root_cache(), RunCache{});
  EXPECT_EQ(tree.nodes().size(), 1u);
  EXPECT_EQ(tree.leaves().size(), 0u);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeDrain, DroppingEarlyTakesTheRest) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(300, 1));
  // Three elements are taken by hand, from unit 40 on (tag 2 * 40 + 2 = 82). The other 217 go when
  // the drain is destroyed.
  EXPECT_EQ(drain(tree, 40, 260, 3), (std::vector<TagRun>{{82, 1}, {84, 1}, {86, 1}}));
  EXPECT_EQ(elements(tree).size(), 80u);
  // The element now at index 40 is the old unit 260, the first one after the range: 2 * 260 + 2 =
  // 522.
  EXPECT_EQ(elements(tree)[40], (TagRun{522, 1}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeDrain, AnEmptyTreeGivesAnEmptyDrain) {
  TagRunTree tree;
  {
    // The inner scope ends the drain, and with it the drop, before the tree is checked.
    Drain<TagRunTrait> d(tree, at(tree, 0), at(tree, 5));
    EXPECT_EQ(d.next(), std::nullopt);
  }
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(find_violation(tree), std::nullopt);
  // An outcome missing at one end only also drains nothing.
  tree.push(TagRun{2, 3});
  { Drain<TagRunTrait> d(tree, std::nullopt, at(tree, 2)); }
  EXPECT_EQ(units(tree), (std::vector<std::uint32_t>{2, 2, 2}));
}

TEST(BTreeDrain, FromTheStartNoLackHandling) {
  // Three levels; draining from the start thins the left edge.
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(1000, 1));
  // Unit 95 lies in the middle of a node built from ten leaves, so that node loses five of them
  // but stays in the tree.
  drain(tree, 0, 95);
  EXPECT_EQ(find_violation(tree), std::nullopt);
  // The leaf-level node that held units 90–99 keeps its 5 leaves: nothing
  // rebalanced the left edge.
  EXPECT_EQ(shape(tree).back().front(), 5u);
  EXPECT_EQ(units(tree).front(), 2u * 95 + 2);
}

TEST(BTreeDrain, BoundaryPathsAreRebalanced) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(1000, 1));
  // Both ends cut through leaf-level nodes of ten: 100–109 is left with 3 leaves and 390–399 with
  // 5, so both fall below the minimum and need rebalancing.
  drain(tree, 103, 395);
  EXPECT_EQ(find_violation(tree), std::nullopt);
  // Every node on the two boundary paths holds at least 6 children.
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  // The neighbours of the gap: unit 102 is the last one before it and unit 395, now at index 103,
  // the first one after it.
  for (const LeafIndex l : {order[102], order[103]}) {
    const Path path = tree.get_path(l.arena());
    // Skips the root at level 0, which may hold fewer children, and the last entry of the path,
    // which is the leaf itself.
    for (std::size_t level = 1; level + 1 < path.size(); ++level)
      EXPECT_GE(tree.get_internal(path[level].arena)->children.size(), kMinChildren);
  }
  EXPECT_EQ(tree.get_elem(order[102])->tag, 2u * 102 + 2);
  EXPECT_EQ(tree.get_elem(order[103])->tag, 2u * 395 + 2);
}

TEST(BTreeDrain, AnEmptyElementAtTheEndKeepsItsNodesCacheExact) {
  // The range ends right before an empty element that is the last child of
  // its node; the caches of that node are recomputed from it.
  std::vector<TagRun> runs = distinct_runs(20, 1);
  // The tenth run becomes the last child of the first node, because `from_iter` fills nodes in
  // groups of ten.
  runs[9].len = 0;
  TagRunTree tree = TagRunTree::from_iter(runs);
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  {
    // The outcomes are written by hand to fix which leaf the end names: the end of leaf 8, not a
    // cursor in the empty leaf 9 at the same position.
    Drain<TagRunTrait> d(tree, QueryOutcome{Cursor{order[0], 0}, true},
                         QueryOutcome{Cursor{order[8], 1}, false});
    std::size_t n = 0;
    while (d.next())
      ++n;
    EXPECT_EQ(n, 9u);
  }
  EXPECT_EQ(find_violation(tree), std::nullopt);
  // What is left is the empty element and the ten unit runs of the second node.
  EXPECT_EQ(tree.root_cache().len, 10);
}

TEST(BTreeDrain, EndsOnEitherSideOfEmptyElementsAtOnePosition) {
  // The start found right of two empty elements, the end left of them: one
  // position, an empty range.
  TagRunTree tree = TagRunTree::from_iter(std::vector<TagRun>{{2, 2}, {4, 0}, {6, 0}, {8, 2}});
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  {
    // Both cursors stand at position 2, though the start names a later leaf than the end. Only
    // empty elements lie between them, so the range is accepted as empty and nothing is removed.
    Drain<TagRunTrait> d(tree, QueryOutcome{Cursor{order[3], 0}, true},
                         QueryOutcome{Cursor{order[0], 2}, false});
    EXPECT_EQ(d.next(), std::nullopt);
  }
  EXPECT_EQ(elements(tree), (std::vector<TagRun>{{2, 2}, {4, 0}, {6, 0}, {8, 2}}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeDrainDeathTest, StartAfterEnd) {
  TagRunTree tree = TagRunTree::from_iter(distinct_runs(30, 2));
  // The statement runs in a child process, so the tree in this process is not changed by it.
  EXPECT_DEATH({ Drain<TagRunTrait> d(tree, at(tree, 20), at(tree, 10)); },
               "broken invariant: a range's start lies after its end");
  // Past empty elements too.
  TagRunTree gaps = TagRunTree::from_iter(std::vector<TagRun>{{2, 2}, {4, 0}, {6, 1}, {8, 2}});
  const std::vector<LeafIndex> order = leaves_in_order(gaps);
  // Here the element of tag 6 has one unit, so the start is at position 3 and the end at 2. That
  // one unit makes the order wrong, unlike the empty elements in the test before.
  EXPECT_DEATH(
      {
        Drain<TagRunTrait> d(gaps, QueryOutcome{Cursor{order[3], 0}, true},
                             QueryOutcome{Cursor{order[0], 2}, false});
      },
      "broken invariant: a range's start lies after its end");
}

TEST(BTreeDrain, RandomDrainsAgreeWithAVector) {
  // The fixed seed repeats the same drains on each run with the same standard library. The
  // distribution may map the numbers differently in another one.
  std::mt19937_64 rng(42);
  // Gives a number from 0 to n - 1. `n` must not be 0, since n - 1 would wrap around to the
  // largest value.
  auto below = [&rng](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<TagRun> runs;
    const std::size_t n = 1 + below(400);
    // Lengths run from 0 to 3, so empty elements occur among the others.
    for (std::size_t i = 0; i < n; ++i)
      runs.push_back(TagRun{static_cast<std::uint32_t>(2 * i), below(4)});
    TagRunTree tree = TagRunTree::from_iter(runs);
    std::vector<std::uint32_t> model = units(tree);
    for (int k = 0; k < 4 && !model.empty(); ++k) {
      // The + 1 lets a bound fall on the very end. Equal bounds give an empty range, which may
      // still cut an element.
      const std::size_t a = below(model.size() + 1);
      const std::size_t b = below(model.size() + 1);
      const std::size_t from = std::min(a, b);
      const std::size_t to = std::max(a, b);
      // About one drain in three is dropped early, after at most 0 to 4 elements, so the drop has
      // to remove the rest.
      drain(tree, from, to, below(3) == 0 ? below(5) : SIZE_MAX);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(from),
                  model.begin() + static_cast<std::ptrdiff_t>(to));
      ASSERT_EQ(find_violation(tree), std::nullopt) << round << " " << from << ".." << to;
      ASSERT_EQ(units(tree), model) << round;
    }
  }
}

}  // namespace
}  // namespace dorv::btree::test
