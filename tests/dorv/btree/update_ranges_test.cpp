// Batched leaf updates: the cuts made at the ranges' ends, which updates
// each piece sees, the caches before any piece goes in, and the order in
// which the batch meets its leaves.
#include <gtest/gtest.h>

#include <vector>

#include "dorv/btree/check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

using Batch = std::vector<LeafRangeUpdate<StatusChange>>;

// Visible spans of `len` units, ids 100 apart (nothing merges).
SpanTree spans(std::size_t n, std::size_t len) {
  // Span i gets id 100 * i, so spans(8, 4) holds ids 0, 100, …, 700 and an id tells which leaf a
  // span came from.
  std::vector<Span> all;
  for (std::size_t i = 0; i < n; ++i)
    all.push_back(Span{static_cast<std::uint32_t>(100 * i), len});
  return SpanTree::from_iter(all);
}

// Builds the callback that applies one change to one piece. With `pending` false the change lands
// in `status`; with true it lands in `diff_status` and the visible length stays as it was.
auto change_status(bool pending) {
  return [pending](Span& s, const StatusChange& c) { apply_status_change(s, c, pending); };
}

// Adds one deletion and leaves `future` alone. Two of these over the same units add up to a
// `delete_times` of 2.
const StatusChange kDelete{1, std::nullopt};

TEST(BTreeUpdateRanges, EmptyBatch) {
  SpanTree tree = spans(5, 8);
  const SpanCache before = tree.root_cache();
  EXPECT_TRUE(tree.update_leaves_with_arg_in_ranges(Batch{}, change_status(false)).empty());
  EXPECT_EQ(tree.root_cache(), before);
  EXPECT_EQ(elements(tree).size(), 5u);
}

// The element is cut at the ends of its ranges, and each piece receives the changes of the ranges
// that cover it. Ranges 0..5 and 3..8 cut at 3 and 5, which gives lengths 3, 2, 3 with 1, 2 and 1
// deletions.
TEST(BTreeUpdateRanges, Pieces) {
  struct Case {
    const char* name;
    // Start and end, with the end excluded. Offsets count from the start of the element as it was
    // before the batch: in the last case 5..7 is not shifted by the cuts at 1 and 2.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;   // on the element of length 8
    std::vector<std::pair<std::size_t, std::int16_t>> pieces;  // length and delete_times
  };
  const std::vector<Case> cases = {
      {"the whole element, in place", {{0, 8}}, {{8, 1}}},
      {"the middle", {{3, 5}}, {{3, 0}, {2, 1}, {3, 0}}},
      {"overlapping ranges", {{0, 5}, {3, 8}}, {{3, 1}, {2, 2}, {3, 1}}},
      {"a prefix", {{0, 2}}, {{2, 1}, {6, 0}}},
      {"a suffix, twice", {{6, 8}, {6, 8}}, {{6, 0}, {2, 2}}},
      {"apart", {{1, 2}, {5, 7}}, {{1, 0}, {1, 1}, {3, 0}, {2, 1}, {1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpanTree tree = spans(30, 8);
    // A leaf from the middle, so there are neighbours on both sides that must stay out of the
    // result.
    const LeafIndex target = leaves_in_order(tree)[14];
    Batch batch;
    for (const auto& [start, end] : c.ranges)
      batch.push_back({target, start, end, kDelete});
    const std::vector<LeafIndex> made =
        tree.update_leaves_with_arg_in_ranges(batch, change_status(false));
    // The leaf keeps the first piece; the others follow it as new leaves.
    const std::vector<LeafIndex> order = leaves_in_order(tree);
    // One less than the pieces, because the first stays in the target leaf. A range over the whole
    // element therefore makes no leaf.
    ASSERT_EQ(made.size(), c.pieces.size() - 1);
    std::vector<std::pair<std::size_t, std::int16_t>> got;
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      const LeafIndex l = order[14 + k];
      if (k > 0) {
        EXPECT_EQ(l, made[k - 1]);
      }
      const Span& s = *tree.get_elem(l);
      got.emplace_back(s.len, s.status.delete_times);
    }
    EXPECT_EQ(got, c.pieces);
    // Units count once however often they were deleted: the overlapping case hides 3 + 2 + 3 = 8
    // units, so the root's length falls from 240 to 232.
    std::int32_t deleted = 0;
    for (const auto& [len, times] : c.pieces)
      deleted += times > 0 ? static_cast<std::int32_t>(len) : 0;
    EXPECT_EQ(tree.root_cache().len, 30 * 8 - deleted);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

// Three changes hit the same units in batch order. The second overrides the first, and the third,
// without a value, overrides nothing.
TEST(BTreeUpdateRanges, TheLaterFutureWins) {
  for (bool last : {false, true}) {
    SpanTree tree = spans(3, 4);
    const LeafIndex target = leaves_in_order(tree)[1];
    // The ranges cover the whole element, so nothing is cut and `target` still holds all 4 units.
    tree.update_leaves_with_arg_in_ranges(Batch{{target, 0, 4, StatusChange{0, !last}},
                                                {target, 0, 4, StatusChange{0, last}},
                                                {target, 0, 4, StatusChange{0, std::nullopt}}},
                                          change_status(false));
    EXPECT_EQ(tree.get_elem(target)->status.future, last);
    // Units with `future` set do not count as visible: 12 - 4 = 8.
    EXPECT_EQ(tree.root_cache().len, last ? 8 : 12);
    EXPECT_EQ(find_violation(tree), std::nullopt);
  }
}

// A pending change must leave `status` at its default and be recorded in `diff_status` alone.
TEST(BTreeUpdateRanges, PendingStatusFlag) {
  SpanTree tree = spans(3, 4);
  const LeafIndex target = leaves_in_order(tree)[1];
  tree.update_leaves_with_arg_in_ranges(Batch{{target, 0, 4, kDelete}}, change_status(true));
  const Span& s = *tree.get_elem(target);
  EXPECT_EQ(s.status, Status{});
  EXPECT_EQ(s.diff_status, (Status{false, 1}));
  // The visible length is untouched; one more span has a pending status.
  EXPECT_EQ(tree.root_cache(), (SpanCache{12, 1}));
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

TEST(BTreeUpdateRanges, PiecesGoInAfterTheCachesAreRight) {
  // Many leaves at once, several pieces each, across node boundaries: the
  // pieces' insertions see exact caches and split nodes as they fill.
  SpanTree tree = spans(60, 10);
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  Batch batch;
  std::int32_t deleted = 0;
  // Every second leaf, 30 in all, gets two ranges. Cuts at 2, 4, 6 and 9 turn length 10 into 2, 2,
  // 2, 3, 1: four new leaves each, with 2 + 3 = 5 units deleted.
  for (std::size_t i = 0; i < order.size(); i += 2) {
    batch.push_back({order[i], 2, 4, kDelete});
    batch.push_back({order[i], 6, 9, kDelete});
    deleted += 5;
  }
  const std::vector<LeafIndex> made =
      tree.update_leaves_with_arg_in_ranges(batch, change_status(false));
  EXPECT_EQ(made.size(), 30u * 4);
  // 30 leaves lose 5 units each, so 600 - 150 = 450 remain visible.
  EXPECT_EQ(tree.root_cache().len, 600 - deleted);
  EXPECT_EQ(elements(tree).size(), 60u + 30 * 4);
  EXPECT_EQ(find_violation(tree), std::nullopt);
}

// Leaves are taken by rising slot, not by first mention, so slot 2 comes before slot 5. The two
// updates of slot 5 keep their batch order, 1 and then 3.
TEST(BTreeUpdateRanges, GroupsByLeafInBatchOrder) {
  // Leaves in arena slots 0–7; a batch naming slots 5, 2, 5.
  SpanTree tree = spans(8, 4);
  const std::vector<LeafIndex> order = leaves_in_order(tree);
  // The expected order rests on slots matching positions, so this is pinned down first.
  ASSERT_EQ(order[5].index.slot, 5u);
  ASSERT_EQ(order[2].index.slot, 2u);
  std::vector<std::pair<std::uint32_t, std::int16_t>> calls;  // span id, change
  // Each range covers its whole element, so nothing is cut and the callback runs once per update.
  tree.update_leaves_with_arg_in_ranges(
      Batch{{order[5], 0, 4, StatusChange{1, {}}},
            {order[2], 0, 4, StatusChange{2, {}}},
            {order[5], 0, 4, StatusChange{3, {}}}},
      [&calls](Span& s, const StatusChange& c) { calls.emplace_back(s.id, c.delete_times); });
  EXPECT_EQ(calls,
            (std::vector<std::pair<std::uint32_t, std::int16_t>>{{200, 2}, {500, 1}, {500, 3}}));
}

// A range must end within its element and hold at least one unit: 2..6 runs past length 4, and
// 3..3 is refused for being empty. EXPECT_DEATH runs its statement in a child process, so the
// second check still starts from an untouched tree.
TEST(BTreeUpdateRangesDeathTest, ARangeOutsideItsElement) {
  SpanTree tree = spans(3, 4);
  const LeafIndex target = leaves_in_order(tree)[1];
  EXPECT_DEATH(
      tree.update_leaves_with_arg_in_ranges(Batch{{target, 2, 6, kDelete}}, change_status(false)),
      "a leaf update's range 2..6 is not inside its element of length 4");
  EXPECT_DEATH(
      tree.update_leaves_with_arg_in_ranges(Batch{{target, 3, 3, kDelete}}, change_status(false)),
      "a leaf update's range 3..3 is not inside its element of length 4");
}

}  // namespace
}  // namespace dorv::btree::test
