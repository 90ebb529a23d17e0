// The conversion of local edits into stored ops on the arena, and the link of
// the containers an op creates.
#include "dorv/internal/oplog/op_convert.h"

#include <gtest/gtest.h>

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using common::ID;

// All conversions share one arena, so each sees what the earlier ones stored. Registering the
// roots leaves can_import_snapshot true and the value insert turns it false, which is why it is
// asked on both sides of that insert.
TEST(InnerConvertOp, ValuesAndTextMoveIntoTheArena) {
  SharedArena arena;
  const auto list = arena.register_container(ContainerID::new_root("list", ContainerType::list()));
  const auto text = arena.register_container(ContainerID::new_root("text", ContainerType::text()));
  EXPECT_TRUE(arena.can_import_snapshot());

  // The arena holds no values yet, so these two must land at 0..2 and the op keeps just that
  // range. Position 3 passes through unchecked, though nothing was inserted into this list before.
  const Op values = inner_convert_op(
      arena,
      raw_op::ListOp(raw_op::Insert{std::vector<DorvValue>{DorvValue(1), DorvValue("two")}, 3}), 10,
      list);
  EXPECT_EQ(values.counter, 10);
  EXPECT_EQ(values.container, list);
  const auto* insert = values.content.as_list()->get<list_op::Insert>();
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->slice, (SliceRange{0, 2}));
  EXPECT_EQ(insert->pos, 3u);
  EXPECT_EQ(arena.get_values({0, 2}), (std::vector<DorvValue>{DorvValue(1), DorvValue("two")}));
  EXPECT_FALSE(arena.can_import_snapshot());

  // The escaped bytes are one two-byte character, so this text has 3 bytes but 2 Unicode scalars.
  // Lengths and arena offsets count scalars: the next op starts at counter 14 and its text at
  // offset 2, not 3.
  const Op first = inner_convert_op(
      arena, raw_op::ListOp(raw_op::Insert{raw_op::Text{"h\xC3\xA9", 2}, 0}), 12, text);
  const Op second =
      inner_convert_op(arena, raw_op::ListOp(raw_op::Insert{raw_op::Text{"llo", 3}, 2}), 14, text);
  const auto* t1 = first.content.as_list()->get<list_op::InsertText>();
  const auto* t2 = second.content.as_list()->get<list_op::InsertText>();
  ASSERT_TRUE(t1 && t2);
  EXPECT_EQ(t1->slice.as_str(), "h\xC3\xA9");
  EXPECT_EQ(t1->unicode_start, 0u);
  EXPECT_EQ(t1->unicode_len, 2u);
  EXPECT_EQ(t2->slice.as_str(), "llo");
  EXPECT_EQ(t2->unicode_start, 2u);
  EXPECT_EQ(t2->pos, 2u);
  EXPECT_EQ(first.atom_len(), 2u);
  // Scalars 1 to 3 are the last one of the first insert and two of the second, so both texts must
  // lie side by side in the arena.
  EXPECT_EQ(arena.slice_by_unicode({1, 4}).as_str(), "\xC3\xA9ll");
}

TEST(InnerConvertOp, OtherContentIsCarriedOver) {
  SharedArena arena;
  const auto map = arena.register_container(ContainerID::new_root("m", ContainerType::map()));
  const auto mlist =
      arena.register_container(ContainerID::new_root("ml", ContainerType::movable_list()));
  const DeleteSpanWithId del{ID{1, 4}, {2, -3}};
  // One object stands on both sides of its case, so the comparison holds whether it looks at the
  // pointer or at the tree operation behind it.
  const auto tree_op = std::make_shared<const TreeOp>(TreeOp{TreeOp::Delete{{1, 2}}});
  const struct {
    RawOpContent raw;
    InnerContent stored;
    ContainerIdx container;
  } cases[] = {
      {MapSet{"k", DorvValue(5)}, MapSet{"k", DorvValue(5)}, map},
      {raw_op::ListOp(del), InnerListOp(del), mlist},
      {raw_op::ListOp(list_op::Move{1, {2, 3}, 4}), InnerListOp(list_op::Move{1, {2, 3}, 4}),
       mlist},
      {raw_op::ListOp(list_op::Set{{2, 3}, DorvValue(true)}),
       InnerListOp(list_op::Set{{2, 3}, DorvValue(true)}), mlist},
      {raw_op::ListOp(list_op::StyleEnd{}), InnerListOp(list_op::StyleEnd{}), mlist},
      {tree_op, tree_op, map},
      {FutureContent{7, OwnedValue{owned_value::I64{9}}},
       FutureContent{7, OwnedValue{owned_value::I64{9}}}, map},
  };
  for (const auto& c : cases) {
    const Op op = inner_convert_op(arena, c.raw, 1, c.container);
    EXPECT_EQ(op.content, c.stored) << to_debug_string(op.content);
  }
  // These cases keep their content in the op itself and put no values or text into the arena, so a
  // snapshot can still be imported, unlike after the inserts above.
  EXPECT_TRUE(arena.can_import_snapshot());
}

TEST(InnerConvertOp, AWrongUnicodeLengthStops) {
  SharedArena arena;
  const auto text = arena.register_container(ContainerID::new_root("t", ContainerType::text()));
  // States 3, the byte length, for a text of 2 scalars. The death test runs the call in a child
  // process, so the stop does not end this one.
  EXPECT_DEATH((void)inner_convert_op(
                   arena, raw_op::ListOp(raw_op::Insert{raw_op::Text{"h\xC3\xA9", 3}, 0}), 0, text),
               "text insert of 2 Unicode scalars stated as 3");
}

TEST(LinkCreatedChildren, ChildrenTakeTheOpsContainerAsParent) {
  SharedArena arena;
  const auto root = arena.register_container(ContainerID::new_root("root", ContainerType::map()));
  const ContainerID child = ContainerID::new_normal(ID{1, 0}, ContainerType::list());
  const ContainerID grandchild = ContainerID::new_normal(ID{1, 1}, ContainerType::text());

  // Registered before its op is linked: depth unknown, no parent known.
  const auto child_idx = arena.register_container(child);
  EXPECT_EQ(arena.get_depth(child_idx), std::nullopt);
  EXPECT_FALSE(arena.try_get_parent(child_idx));

  link_created_children(arena, Op(0, root, MapSet{"list", DorvValue(child)}));
  EXPECT_EQ(arena.get_parent(child_idx), root);
  EXPECT_EQ(arena.get_depth(child_idx), 2);

  // The conversion must come first: the op then holds only a range, and the link has to read the
  // values back from the arena to find the child among them. The test never registers the
  // grandchild itself, so its index below comes from these calls.
  const Op insert = inner_convert_op(
      arena, raw_op::ListOp(raw_op::Insert{std::vector<DorvValue>{DorvValue(1), grandchild}, 0}), 1,
      child_idx);
  link_created_children(arena, insert);
  const auto grand_idx = arena.id_to_idx(grandchild);
  ASSERT_TRUE(grand_idx);
  EXPECT_EQ(arena.get_parent(*grand_idx), child_idx);
  EXPECT_EQ(arena.get_depth(*grand_idx), 3);

  // A parent whose depth is unknown gives its child an unknown depth.
  const ContainerID orphan = ContainerID::new_normal(ID{9, 0}, ContainerType::map());
  const ContainerID orphan_child = ContainerID::new_normal(ID{9, 1}, ContainerType::map());
  const auto orphan_idx = arena.register_container(orphan);
  link_created_children(arena, Op(2, orphan_idx, MapSet{"x", DorvValue(orphan_child)}));
  EXPECT_EQ(arena.get_depth(*arena.id_to_idx(orphan_child)), std::nullopt);
  // Once the parent is linked, the child's depth is computed through it.
  link_created_children(arena, Op(3, root, MapSet{"o", DorvValue(orphan)}));
  // Nothing touched the orphan's child in between. The orphan now sits at 2 under the root and its
  // child follows at 3, so an unknown depth must not be kept as final.
  EXPECT_EQ(arena.get_depth(*arena.id_to_idx(orphan_child)), 3);

  // A tree node's creation links the node's metadata map to the tree.
  const auto tree = arena.register_container(ContainerID::new_root("tree", ContainerType::tree()));
  link_created_children(
      arena, Op(4, tree,
                std::make_shared<const TreeOp>(TreeOp{TreeOp::Create{{3, 9}, std::nullopt, {}}})));
  // The map takes the id of the created node, 9@3, not the counter 4 of the op.
  const auto meta = arena.id_to_idx(ContainerID::new_normal(ID{3, 9}, ContainerType::map()));
  ASSERT_TRUE(meta);
  EXPECT_EQ(arena.get_parent(*meta), tree);
  EXPECT_EQ(arena.get_depth(*meta), 2);
}

}  // namespace
}  // namespace dorv::internal
