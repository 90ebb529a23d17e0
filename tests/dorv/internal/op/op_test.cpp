// Ops: merging within one container, slicing bounds, the storage estimates,
// the containers an op creates, and the restricted view of a RichOp.
#include "dorv/internal/op/op.h"

#include <gtest/gtest.h>

#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/op/slice_with_id.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using common::ID;

// Distinct slots keep the containers apart when merging compares them. The type matters as well,
// since storage estimates for the same content depend on it.
const ContainerIdx kText = ContainerIdx::from_slot(0, ContainerType::text());
const ContainerIdx kList = ContainerIdx::from_slot(1, ContainerType::list());
const ContainerIdx kMovable = ContainerIdx::from_slot(2, ContainerType::movable_list());
const ContainerIdx kMap = ContainerIdx::from_slot(3, ContainerType::map());
const ContainerIdx kTree = ContainerIdx::from_slot(4, ContainerType::tree());
const ContainerIdx kUnknown = ContainerIdx::from_slot(5, *ContainerType::unknown(9));

// Builds an insert that refers to values by range alone. No test using this helper looks the
// values up, so the range needs no arena behind it.
Op insert(common::Counter counter, ContainerIdx c, std::uint32_t start, std::uint32_t end,
          std::uint64_t pos) {
  return Op(counter, c, InnerListOp(list_op::Insert{{start, end}, pos}));
}

// An op takes its tree content as a shared pointer to a constant record. The target matters to the
// children test, where it names the container that the new node brings along.
std::shared_ptr<const TreeOp> create_node(common::TreeID target) {
  return std::make_shared<const TreeOp>(TreeOp{TreeOp::Create{target, std::nullopt, {}}});
}

TEST(Op, MergesOnlyContinuingListOpsOfOneContainer) {
  // Covers counters 10 to 12, range 0 to 3 and positions 0 to 2. A continuation therefore needs
  // counter 13 in the same container, plus content that continues at range 3 and position 3.
  Op a = insert(10, kList, 0, 3, 0);
  EXPECT_TRUE(a.is_mergable(insert(13, kList, 3, 5, 3)));
  EXPECT_FALSE(a.is_mergable(insert(14, kList, 3, 5, 3)));     // counter gap
  EXPECT_FALSE(a.is_mergable(insert(13, kMovable, 3, 5, 3)));  // other container
  a.merge(insert(13, kList, 3, 5, 3));
  EXPECT_EQ(a.atom_len(), 5u);
  // Map sets stay separate even with equal content and consecutive counters.
  const Op map_set(0, kMap, MapSet{"k", DorvValue(1)});
  EXPECT_FALSE(map_set.is_mergable(Op(1, kMap, MapSet{"k", DorvValue(1)})));

  // The start of the cut is added to the op's counter and to its content alike: counter 10 + 1,
  // range 1 to 4, position 1.
  const Op cut = a.slice(1, 4);
  EXPECT_EQ(cut.counter, 11);
  EXPECT_EQ(*cut.content.as_list()->get<list_op::Insert>(), (list_op::Insert{{1, 4}, 1}));
  // Unlike a delete span's tests, which leave empty cuts out, this pins that an op refuses them:
  // the end must be greater than the start.
  EXPECT_DEATH((void)a.slice(3, 3), "3 should be greater than 3");
  // After the merge the op has length 5, so an end of 6 lies past it. The map set below has length
  // 1 and refuses 2 for the same reason.
  EXPECT_DEATH((void)a.slice(2, 6), "assertion failed: to <= self.atom_len\\(\\)");
  EXPECT_DEATH((void)map_set.slice(0, 2), "assertion failed: to <= self.atom_len\\(\\)");
}

TEST(Op, StorageEstimates) {
  // Five characters in six bytes, so the text insert row shows that bytes are counted there and
  // not characters.
  const auto text = bytes::BytesSlice::from_bytes(bytes::view_of("h\xC3\xA9llo"));
  struct Case {
    const char* name;
    Op op;
    std::uint64_t estimate;
  };
  // Five elements cost 5 in a text but 20 in a list or movable list, 4 for each element. The
  // delete row stands for 40 deletions and still costs 8, so its estimate does not grow with each
  // element removed.
  const Case cases[] = {
      {"insert into text", insert(0, kText, 0, 5, 0), 5},
      {"insert into list", insert(0, kList, 0, 5, 0), 20},
      {"insert into movable list", insert(0, kMovable, 0, 5, 0), 20},
      {"text insert", Op(0, kText, InnerListOp(list_op::InsertText{text, 0, 5, 0})), 6},
      {"delete", Op(0, kText, InnerListOp(DeleteSpanWithId{ID{1, 0}, {0, 40}})), 8},
      {"move", Op(0, kMovable, InnerListOp(list_op::Move{0, {1, 1}, 3})), 8},
      {"set", Op(0, kMovable, InnerListOp(list_op::Set{{1, 1}, DorvValue(1)})), 7},
      {"style start",
       Op(0, kText, InnerListOp(list_op::StyleStart{0, 3, "bold", DorvValue(true), {}})), 10},
      {"style end", Op(0, kText, InnerListOp(list_op::StyleEnd{})), 1},
      {"map set", Op(0, kMap, MapSet{"key", DorvValue(1)}), 3},
      {"tree op", Op(0, kTree, create_node({1, 0})), 8},
      {"unknown kind", Op(0, kUnknown, FutureContent{3, OwnedValue{owned_value::Null{}}}), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op.estimate_storage_size(), c.estimate);
  }
  // A range insert has no meaning in a map, so there is no estimate to fall back on and the call
  // stops.
  EXPECT_DEATH((void)insert(0, kMap, 0, 2, 0).estimate_storage_size(),
               "internal error: entered unreachable code");
}

TEST(Op, CreatedChildrenInOrder) {
  SharedArena arena;
  const ContainerID text_child = ContainerID::new_normal(ID{5, 1}, ContainerType::text());
  const ContainerID map_child = ContainerID::new_normal(ID{5, 3}, ContainerType::map());
  // The list insert below stores just this range. The arena has to be passed to the visit so that
  // the container ids among the values can be found.
  const auto range =
      arena.alloc_values(std::vector<DorvValue>{DorvValue(1), text_child, "x", map_child});
  std::vector<ContainerID> seen;
  const auto collect = [&](const ContainerID& id) { seen.push_back(id); };

  Op(0, kList, InnerListOp(list_op::Insert{{range.start, range.end}, 0}))
      .content.visit_created_children(arena, collect);
  // The plain values 1 and "x" are passed over, and the two containers come out in the order of
  // their values.
  EXPECT_EQ(seen, (std::vector<ContainerID>{text_child, map_child}));

  // Clearing keeps the list insert's children out of the next comparison, which checks six more
  // ops in one go.
  seen.clear();
  Op(0, kMap, MapSet{"k", DorvValue(map_child)}).content.visit_created_children(arena, collect);
  // A map set without a value creates nothing, so it adds no entry.
  Op(0, kMap, MapSet{"k", std::nullopt}).content.visit_created_children(arena, collect);
  Op(0, kMovable, InnerListOp(list_op::Set{{1, 1}, text_child}))
      .content.visit_created_children(arena, collect);
  // Creating a tree node also creates a map container whose id is the node's own, here (3, 9).
  Op(0, kTree, create_node({3, 9})).content.visit_created_children(arena, collect);
  // The moved node exists already, so a move reports no child although it names the same target.
  const auto moved = std::make_shared<const TreeOp>(TreeOp{TreeOp::Move{{3, 9}, std::nullopt, {}}});
  Op(0, kTree, moved).content.visit_created_children(arena, collect);
  // A container id used as a style's value is not reported either, which leaves three ids from
  // these six ops.
  Op(0, kText, InnerListOp(list_op::StyleStart{0, 1, "k", map_child, {}}))
      .content.visit_created_children(arena, collect);
  EXPECT_EQ(seen,
            (std::vector<ContainerID>{map_child, text_child,
                                      ContainerID::new_normal(ID{3, 9}, ContainerType::map())}));
}

TEST(RichOp, OpIsBorrowedWhenWholeAndCutOtherwise) {
  const Op op = insert(20, kList, 0, 6, 0);
  // The view points at op itself, as the address check shows, so op has to outlive it.
  const auto whole = RichOp::borrowed(op, 9, 100, 5);
  EXPECT_TRUE(whole.op().is_borrowed());
  EXPECT_EQ(&*whole.op(), &op);
  // Items 2 and 3 of an op starting at counter 20 and lamport 100 give a new op at counter 22 with
  // length 2. The full id moves along, to lamport 102.
  const auto part = RichOp::owned(op, 9, 100, 5, 2, 4);
  EXPECT_FALSE(part.op().is_borrowed());
  EXPECT_EQ(part.op()->counter, 22);
  EXPECT_EQ(part.op()->atom_len(), 2u);
  EXPECT_EQ(part.id_full().lamport, 102u);
  EXPECT_EQ(part.id_full().counter, 22);
  // The cut obeys the same bounds as Op::slice: it may not be empty, and its end may not pass the
  // op's length of 6.
  EXPECT_DEATH((void)RichOp::owned(op, 9, 100, 5, 4, 4).op(), "4 should be greater than 4");
  EXPECT_DEATH((void)RichOp::owned(op, 9, 100, 5, 4, 7).op(),
               "assertion failed: to <= self.atom_len\\(\\)");
}

TEST(SliceWithId, TakeSplitsOffTheFront) {
  SliceWithId s{SliceRange{10, 15}, {3, 40, 7}, common::CompactIdLp::make(3, 40)};
  // Taking two splits 10..15 into 10..12, which is returned, and 12..15, which stays in s. Both
  // numbers of the remaining id move by two, 40 to 42 and 7 to 9, so it names the first element
  // left.
  const auto piece = s.take(2);
  EXPECT_EQ(std::get<SliceRange>(piece.values), (SliceRange{10, 12}));
  EXPECT_EQ(piece.id, (common::IdFull{3, 40, 7}));
  // The element id stays with the remainder and is not handed to the piece.
  EXPECT_FALSE(piece.elem_id);
  EXPECT_EQ(std::get<SliceRange>(s.values), (SliceRange{12, 15}));
  EXPECT_EQ(s.id, (common::IdFull{3, 42, 9}));
  EXPECT_TRUE(s.elem_id);

  constexpr auto PH = SliceRange::PLACEHOLDER_START;
  // A placeholder remainder starts at PH again with the shorter length 5 - 2 = 3, since the start
  // of such a range is fixed.
  SliceWithId p{SliceRange{PH, PH + 5}, {3, 0, 0}, std::nullopt};
  EXPECT_EQ(std::get<SliceRange>(p.take(2).values), (SliceRange{PH, PH + 2}));
  EXPECT_EQ(std::get<SliceRange>(p.values), (SliceRange{PH, PH + 3}));

  SliceWithId value{DorvValue(1), {3, 0, 0}, std::nullopt};
  EXPECT_EQ(value.length(), 1u);
  // A single value cannot be taken from, not even by its full length of 1.
  EXPECT_DEATH((void)value.take(1), "not implemented");
  // The id's part of the text comes from its own debug function, so this test pins the layout
  // around it and not the id format.
  EXPECT_EQ(to_debug_string(SliceWithId{SliceRange{1, 2}, {3, 4, 5}, std::nullopt}),
            "SliceWithId { values: Range(SliceRange(1..2)), id: " +
                common::to_debug_string(common::IdFull{3, 4, 5}) + ", elem_id: None }");
}

}  // namespace
}  // namespace dorv::internal
