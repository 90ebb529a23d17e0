// The diff records: Delta::push's joining rules, is_empty of every kind,
// and the tree delta's debug form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorv/internal/event/internal_diff.h"

namespace dorv::internal {
namespace {

using Item = DeltaItem<SliceWithId>;

// Counter comes before Lamport in the arguments, while IdFull is built as peer, Lamport, counter:
// range(2, 5, 1, 7, 17) covers values 2 up to but not including 5 under the id {1, 17, 7}. No
// elem_id is set; a case that needs one sets it afterwards.
SliceWithId range(std::uint32_t start, std::uint32_t end, common::PeerID peer,
                  common::Counter counter, common::Lamport lamport) {
  return {SliceRange{start, end}, common::IdFull{peer, lamport, counter}, std::nullopt};
}

// Feeds the items through push one by one, so each meets what the earlier pushes left in vec. The
// vector is taken by value so that its items can be moved out while the caller's const case stays
// whole.
Delta<SliceWithId> pushed(std::vector<Item> items) {
  Delta<SliceWithId> d;
  for (auto& item : items)
    d.push(std::move(item));
  return d;
}

TEST(DorvDiffRecords, PushJoinsItems) {
  struct Case {
    const char* name;
    std::vector<Item> pushes;
    std::vector<Item> expected;
  };
  const common::CompactIdLp elem = common::CompactIdLp::make(9, 3);
  SliceWithId with_elem = range(2, 5, 1, 7, 17);
  with_elem.elem_id = elem;
  // The joining insert starts at value 2, counter 7 and Lamport 17 and is three values long, so
  // start 5, counter 10 and Lamport 20 on the same peer continue it. The refused ranges after it
  // each change one of these: Lamport 21, peer 2 or start 6.
  const std::vector<Case> cases = {
      {"deletions add up", {Item::delete_n(2), Item::delete_n(3)}, {Item::delete_n(5)}},
      {"retains add up", {Item::retain(2), Item::retain(3)}, {Item::retain(5)}},
      {"a continuing insert joins, keeping the first id",
       {Item::insert(with_elem), Item::insert(range(5, 8, 1, 10, 20))},
       {Item::insert(SliceWithId{SliceRange{2, 8}, {1, 17, 7}, elem})}},
      {"a Lamport time that does not continue does not join",
       {Item::insert(range(2, 5, 1, 7, 17)), Item::insert(range(5, 8, 1, 10, 21))},
       {Item::insert(range(2, 5, 1, 7, 17)), Item::insert(range(5, 8, 1, 10, 21))}},
      {"another peer does not join",
       {Item::insert(range(2, 5, 1, 7, 17)), Item::insert(range(5, 8, 2, 10, 20))},
       {Item::insert(range(2, 5, 1, 7, 17)), Item::insert(range(5, 8, 2, 10, 20))}},
      {"a gap in the values does not join",
       {Item::insert(range(2, 5, 1, 7, 17)), Item::insert(range(6, 8, 1, 10, 20))},
       {Item::insert(range(2, 5, 1, 7, 17)), Item::insert(range(6, 8, 1, 10, 20))}},
      {"an insert after a lone deletion goes before it",
       {Item::delete_n(2), Item::insert(range(0, 1, 1, 0, 0))},
       {Item::insert(range(0, 1, 1, 0, 0)), Item::delete_n(2)}},
      {"an insert after retain and deletion goes between them",
       {Item::retain(3), Item::delete_n(2), Item::insert(range(0, 1, 1, 0, 0))},
       {Item::retain(3), Item::insert(range(0, 1, 1, 0, 0)), Item::delete_n(2)}},
      {"an insert before a deletion still joins the insert before it",
       {Item::insert(range(0, 2, 1, 0, 0)), Item::delete_n(2), Item::insert(range(2, 4, 1, 2, 2))},
       {Item::insert(range(0, 4, 1, 0, 0)), Item::delete_n(2)}},
      {"a single value never joins",
       {Item::insert(SliceWithId{common::DorvValue(1), {1, 0, 0}, std::nullopt}),
        Item::insert(SliceWithId{common::DorvValue(2), {1, 1, 1}, std::nullopt})},
       {Item::insert(SliceWithId{common::DorvValue(1), {1, 0, 0}, std::nullopt}),
        Item::insert(SliceWithId{common::DorvValue(2), {1, 1, 1}, std::nullopt})}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pushed(c.pushes).vec, c.expected) << c.name;
}

// The ids do continue each other, counters 0, 1 and 2 with matching Lamport times, yet the slot
// insertions stay apart. The last one still goes before the deletion, which therefore ends at
// index 3 of four items.
TEST(DorvDiffRecords, SlotInsertionsNeverJoin) {
  Delta<IdFullVec> d;
  d.push(DeltaItem<IdFullVec>::insert({{1, 0, 0}}));
  d.push(DeltaItem<IdFullVec>::insert({{1, 1, 1}}));
  d.push(DeltaItem<IdFullVec>::delete_n(1));
  d.push(DeltaItem<IdFullVec>::insert({{1, 2, 2}}));
  ASSERT_EQ(d.vec.size(), 4u);
  EXPECT_TRUE(d.vec[3].as_delete());
}

// Empty means that nothing is recorded, not that nothing would visibly change: a lone retain, a
// default ElementDelta under an id and a key mapped to nullopt all count as content.
TEST(DorvDiffRecords, IsEmptyPerKind) {
  MovableListInnerDelta one_element;
  one_element.elements.emplace(common::CompactIdLp::make(1, 1), ElementDelta{});
  MapDelta one_key;
  one_key.updated.emplace("k", std::nullopt);
  TreeDelta one_node;
  one_node.diff.push_back({{1, 2}, {TreeInternalDiff::UnCreate{}}, {}});
  Delta<SliceWithId> one_retain;
  one_retain.push(Item::retain(1));
  RichtextDelta rope;
  rope.push_retain(1);
  struct Case {
    const char* name;
    InternalDiff diff;
    bool empty;
  };
  const std::vector<Case> cases = {
      {"unknown", InternalDiff::Unknown{}, true},
      {"empty list", InternalDiff::ListRaw{}, true},
      {"list", InternalDiff::ListRaw{one_retain}, false},
      {"empty text", InternalDiff::RichtextRaw{}, true},
      {"text", InternalDiff::RichtextRaw{rope}, false},
      {"empty map", MapDelta{}, true},
      {"map", one_key, false},
      {"empty tree", TreeDelta{}, true},
      {"tree", one_node, false},
      {"empty movable list", MovableListInnerDelta{}, true},
      {"movable list with one element change", one_element, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.diff.is_empty(), c.empty) << c.name;
}

// The form is pinned to the character: a line feed follows the opening bracket even with no items,
// and each item is led by a tab and followed by a comma, a space and a line feed, the last one
// too.
TEST(DorvDiffRecords, TreeDeltaDebugForm) {
  TreeDelta delta;
  EXPECT_EQ(to_debug_string(delta), "TreeDelta{ diff: [\n]}");
  // The braces fill the target, the action and the last effective move id in turn. All numbers
  // differ so that a swapped field shows: {3, 4, 5} prints as peer 3, lamport 4, counter 5.
  delta.diff.push_back({{1, 2}, {TreeInternalDiff::UnCreate{}}, {3, 4, 5}});
  delta.diff.push_back(
      {{6, 7}, {TreeInternalDiff::Delete{TreeParentId::Deleted{}, std::nullopt}}, {8, 9, 10}});
  EXPECT_EQ(to_debug_string(delta),
            "TreeDelta{ diff: [\n"
            "\tTreeDeltaItem { target: TreeID { peer: 1, counter: 2 }, action: UnCreate, "
            "last_effective_move_op_id: IdFull { peer: 3, lamport: 4, counter: 5 } }, \n"
            "\tTreeDeltaItem { target: TreeID { peer: 6, counter: 7 }, action: Delete { parent: "
            "Deleted, position: None }, last_effective_move_op_id: IdFull { peer: 8, lamport: 9, "
            "counter: 10 } }, \n"
            "]}");
  EXPECT_EQ(TreeParentId(common::TreeID{1, 2}).code(), 0);
  EXPECT_EQ(TreeParentId(TreeParentId::Unexist{}).code(), 3);
  EXPECT_EQ(to_debug_string(TreeParentId(common::TreeID{1, 2})),
            "Node(TreeID { peer: 1, counter: 2 })");
}

// Built from a pointer, the diff hands back the very same vector, so held has to outlive borrowed.
TEST(DorvDiffRecords, DocDiffBorrowsOrOwns) {
  const std::vector<InternalContainerDiff> held = {
      {ContainerIdx::from_raw(0x10000001), true, DiffMode::linear, std::monostate{}}};
  InternalDocDiff borrowed{"", TriggerKind::import, &held, Frontiers(common::ID{1, 2})};
  EXPECT_EQ(&borrowed.diff.get(), &held);
  // into_owned consumes just the diff member, so new_version can still be read below. Since held
  // is const, its elements reach the result as copies.
  const std::vector<InternalContainerDiff> copy = std::move(borrowed.diff).into_owned();
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_TRUE(copy[0].brought_back);
  EXPECT_EQ(borrowed.new_version.get(), Frontiers(common::ID{1, 2}));
}

}  // namespace
}  // namespace dorv::internal
