// The start of a trimmed export: clamped to a trimmed history's start,
// several heads reduced to their common ancestor, a style's opening
// operation stepped over; and the sorted keys of the states kept there.
#include <gtest/gtest.h>

#include "../oplog/dag_fixture.h"
#include "dorv/internal/encoding/shallow_start.h"

namespace dorv::internal::shallow_snapshot {
namespace {

using common::ID;
using testing::DagFixture;

constexpr common::PeerID A = 1;
constexpr common::PeerID B = 2;
constexpr common::PeerID C = 3;
constexpr common::PeerID D = 4;

// A starts with 0..9, B branches from (A, 4) with 0..4, C from (A, 6) with
// 0..2 and D from (A, 2) with 0..1; A goes on with 10..14 after B and C.
struct Branches : DagFixture {
  Branches() {
    add(A, 0, 0, 10, {});
    add(B, 0, 5, 5, Frontiers(ID{A, 4}));
    add(C, 0, 7, 3, Frontiers(ID{A, 6}));
    add(D, 0, 3, 2, Frontiers(ID{A, 2}));
    add(A, 10, 10, 5, Frontiers{ID{A, 9}, ID{B, 4}, ID{C, 2}});
  }
};

// A history whose part of A before 10 was cut off: A holds 10..14, B 0..2
// after (A, 12).
struct Trimmed : DagFixture {
  Trimmed() {
    store.insert_change_inner(change(A, 10, 10, 5, Frontiers(ID{A, 9})), false, false, nullptr);
    store.insert_change_inner(change(B, 0, 13, 3, Frontiers(ID{A, 12})), false, false, nullptr);
    dag->set_version_from_image(VersionVector{{A, 15}, {B, 3}}, Frontiers{ID{A, 14}, ID{B, 2}});
    dag->set_shallow_root(Frontiers(ID{A, 10}), ImVersionVector::from_vv(VersionVector{{A, 10}}),
                          Frontiers(ID{A, 9}));
  }
};

TEST(ShallowStart, ClampToTheStartOfATrimmedHistory) {
  struct Case {
    Frontiers frontiers;
    Frontiers full;     // in a history from the beginning
    Frontiers trimmed;  // in the trimmed one
  };
  const Frontiers root(ID{A, 10});
  const Case cases[] = {
      {{}, {}, root},
      {Frontiers(ID{A, 4}), Frontiers(ID{A, 4}), root},                 // cut off
      {Frontiers(ID{A, 9}), Frontiers(ID{A, 9}), Frontiers(ID{A, 9})},  // the start's own version
      {root, root, root},
      {Frontiers(ID{A, 12}), Frontiers(ID{A, 12}), Frontiers(ID{A, 12})},
      {Frontiers(ID{B, 1}), Frontiers(ID{B, 1}), Frontiers(ID{B, 1})},
      {Frontiers(ID{C, 0}), Frontiers(ID{C, 0}), root},  // unknown
      {Frontiers{ID{A, 14}, ID{B, 2}}, Frontiers{ID{A, 14}, ID{B, 2}},
       Frontiers{ID{A, 14}, ID{B, 2}}},
  };
  DagFixture full;
  full.add(A, 0, 0, 15, {});
  full.add(B, 0, 13, 3, Frontiers(ID{A, 12}));
  Trimmed trimmed;
  for (const Case& c : cases) {
    const auto name = to_debug_string(c.frontiers);
    EXPECT_EQ(clamp_to_shallow_root(*full.dag, c.frontiers), c.full) << name;
    EXPECT_EQ(clamp_to_shallow_root(*trimmed.dag, c.frontiers), c.trimmed) << name;
  }
}

TEST(ShallowStart, HeadsReduceToTheirCommonAncestor) {
  struct Case {
    Frontiers target;
    Frontiers start;
  };
  const Case cases[] = {
      {{}, {}},
      {Frontiers(ID{A, 12}), Frontiers(ID{A, 12})},
      {Frontiers(ID{B, 3}), Frontiers(ID{B, 3})},
      {Frontiers{ID{B, 4}, ID{C, 2}}, Frontiers(ID{A, 4})},
      {Frontiers{ID{A, 9}, ID{B, 4}}, Frontiers(ID{A, 4})},
      {Frontiers{ID{A, 9}, ID{C, 1}}, Frontiers(ID{A, 6})},
      // Three branches from A: whichever two pair first, the third meets
      // their ancestor at (A, 2).
      {Frontiers{ID{B, 4}, ID{C, 2}, ID{D, 1}}, Frontiers(ID{A, 2})},
  };
  Branches f;
  for (const Case& c : cases)
    EXPECT_EQ(calc_shallow_doc_start(*f.dag, c.target), c.start) << to_debug_string(c.target);
}

TEST(ShallowStart, HeadsWithoutACommonAncestorStartFromNothing) {
  DagFixture f;
  f.add(A, 0, 0, 3, {});
  f.add(B, 0, 0, 3, {});
  EXPECT_EQ(calc_shallow_doc_start(*f.dag, Frontiers{ID{A, 2}, ID{B, 2}}), Frontiers());
}

TEST(ShallowStart, TheHeadsOfATrimmedHistoryStayAfterItsStart) {
  Trimmed f;
  // (A, 14) and (B, 2) meet at (A, 12), after the start.
  EXPECT_EQ(calc_shallow_doc_start(*f.dag, Frontiers{ID{A, 14}, ID{B, 2}}), Frontiers(ID{A, 12}));
  EXPECT_EQ(calc_shallow_doc_start(*f.dag, Frontiers()), Frontiers(ID{A, 10}));
}

// A change of `peer` from `counter`: one character, then a style over it
// (its start and end), then one more character.
Change styled_change(DagFixture& f, common::PeerID peer, common::Counter counter, Frontiers deps) {
  Change c;
  c.id = {peer, counter};
  c.lamport = static_cast<common::Lamport>(counter);
  c.timestamp = ++f.clock;
  c.deps = std::move(deps);
  c.ops.push(Op(counter, f.text, InnerListOp(list_op::InsertText{f.buffer.slice(0, 1), 0, 1, 0})));
  c.ops.push(Op(counter + 1, f.text,
                InnerListOp(list_op::StyleStart{
                    0, 1, common::InternalString("bold"), common::DorvValue(true), {}})));
  c.ops.push(Op(counter + 2, f.text, InnerListOp(list_op::StyleEnd{})));
  c.ops.push(
      Op(counter + 3, f.text, InnerListOp(list_op::InsertText{f.buffer.slice(1, 2), 1, 1, 1})));
  return c;
}

TEST(ShallowStart, AStartOnAStyleOpeningMovesOneOn) {
  DagFixture f;
  f.add(styled_change(f, A, 0, {}));
  struct Case {
    common::Counter target;
    common::Counter start;
  };
  for (const Case c : {Case{0, 0}, Case{1, 2}, Case{2, 2}, Case{3, 3}})
    EXPECT_EQ(calc_shallow_doc_start(*f.dag, Frontiers(ID{A, c.target})), Frontiers(ID{A, c.start}))
        << c.target;
  // An id no change holds stays as it is (and is not clamped in a full
  // history).
  EXPECT_EQ(calc_shallow_doc_start(*f.dag, Frontiers(ID{A, 40})), Frontiers(ID{A, 40}));
}

TEST(ShallowStart, KeysOfLiveContainersInByteOrder) {
  SharedArena arena;
  const common::ContainerID ids[] = {
      common::ContainerID::new_root("z", common::ContainerType::text()),
      common::ContainerID::new_root("a", common::ContainerType::map()),
      common::ContainerID::new_normal(ID{7, 3}, common::ContainerType::list()),
      common::ContainerID::new_normal(ID{2, 9}, common::ContainerType::text()),
  };
  state::ContainerIdxSet set;
  std::vector<std::vector<std::uint8_t>> expected;
  for (const auto& id : ids) {
    set.insert(arena.register_container(id));
    expected.push_back(id.to_bytes());
  }
  std::sort(expected.begin(), expected.end());
  const KeySet keys = alive_indices_to_bytes(arena, set);
  EXPECT_EQ(std::vector(keys.begin(), keys.end()), expected);
  EXPECT_TRUE(alive_indices_to_bytes(arena, {}).empty());
}

TEST(ShallowStartDeathTest, AHandleWithoutAnIdStops) {
  SharedArena arena;
  const state::ContainerIdxSet set{ContainerIdx::from_slot(40, common::ContainerType::text())};
  EXPECT_DEATH(alive_indices_to_bytes(arena, set), "a live container without an id");
}

}  // namespace
}  // namespace dorv::internal::shallow_snapshot
