// Broken invariants stop the program with their fixed messages.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

// The message as a literal pattern for the death test.
std::string literal(const std::string& text) {
  // EXPECT_DEATH reads its text as a regular expression, so brackets, dots and braces in a message
  // need a backslash. In the replacement, $& stands for the matched character: "1..3" becomes
  // "1\.\.3".
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

const Index kFirst{0, thunderdome::Generation::first()};

TEST(BTreeDeathTest, WrongKindOfIndex) {
  EXPECT_DEATH(ArenaIndex::internal(kFirst).unwrap_leaf(), "unwrap_leaf on internal node");
  EXPECT_DEATH(ArenaIndex::leaf(kFirst).unwrap_internal(), "unwrap_internal on leaf node");
  TagRunTree tree;
  const Cursor c = tree.push(TagRun{2, 1});
  EXPECT_DEATH(tree.split_at(c.leaf.arena()), "unwrap_internal on leaf node");
}

TEST(BTreeDeathTest, CursorPastTheEndOfItsElement) {
  TagRunTree tree;
  const Cursor c = tree.push(TagRun{4, 2});
  // The element has length 2, so offset 3 lies beyond its end; the message gives both numbers and
  // the element.
  EXPECT_DEATH(tree.split_leaf_if_needed(Cursor{c.leaf, 3}),
               literal("elem.rle_len=2 but pos.offset=3 Elem:TagRun { tag: 4, len: 2 }"));
}

TEST(BTreeDeathTest, StaleCursorWhereALeafIsRequired) {
  TagRunTree tree;
  const Cursor gone = tree.push(TagRun{2, 1});
  tree.push(TagRun{4, 1});
  // The cursor keeps the slot and generation of the removed leaf, and the message below names
  // exactly these.
  tree.remove_leaf(gone);
  EXPECT_DEATH(tree.insert_by_path(gone, TagRun{6, 1}),
               literal("required value is missing: leaf Index { slot: 0, generation: "
                       "Generation(1) }"));
}

TEST(BTreeDeathTest, ChildVectorMisuse) {
  using Children = detail::ChildVec<RunCache>;
  // The cache is the same for each child because the rejection message prints it along with the
  // index.
  auto leaf_child = [](std::uint32_t slot) {
    return Child<RunCache>{ArenaIndex::leaf(Index{slot, thunderdome::Generation::first()}),
                           RunCache{1, 2}};
  };
  // Slots 0 to 11 fill the vector, so the thirteenth child, slot 12, is the one rejected.
  EXPECT_DEATH(
      {
        Children full;
        for (std::uint32_t i = 0; i < 12; ++i)
          full.push(leaf_child(i));
        full.push(leaf_child(12));
      },
      literal("rejected Child { index: Leaf(Index { slot: 12, generation: Generation(1) }), "
              "cache: RunCache { len: 1, weight: 2 } }"));
  EXPECT_DEATH(
      {
        Children some;
        some.push(leaf_child(0));
        some.insert(2, leaf_child(1));
      },
      "child insertion at 2 past the end of 1 children");
  EXPECT_DEATH(
      {
        Children some;
        some.push(leaf_child(0));
        some.remove(1);
      },
      "child removal at 1 with 1 children");
  // The start of 1 would be allowed, being equal to the count; it is the end of 3 that goes too
  // far.
  EXPECT_DEATH(
      {
        Children some;
        some.push(leaf_child(0));
        some.delete_range(1, 3);
      },
      literal("child range 1..3 outside 1 children"));
  EXPECT_DEATH(
      {
        Children some;
        some.delete_range(2, 1);
      },
      literal("child range 2..1 outside 0 children"));
}

TEST(BTreeDeathTest, RemovingANodeThatIsGone) {
  // Thirty elements are built into three nodes of ten, so the root's first child is an internal
  // node and not a leaf.
  TagRunTree tree = TagRunTree::from_iter(std::vector<TagRun>(30, TagRun{2, 1}));
  const ArenaIndex first = tree.get_internal(tree.root())->children[0].index;
  // Runs outside the death check and has to succeed; only the second removal of the same node may
  // stop the program.
  tree.purge(first);
  EXPECT_DEATH(tree.remove_internal_node(first.index()),
               "required value is missing: internal node");
}

}  // namespace
}  // namespace dorv::btree::test
