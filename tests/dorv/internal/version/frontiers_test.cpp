// Frontiers: the three forms, push and remove, equality, the canonical byte
// form and the update by a new change.
#include "dorv/internal/version/frontiers.h"

#include <gtest/gtest.h>

namespace dorv::internal {
namespace {

using common::ID;

constexpr common::PeerID A = 1, B = 2, C = 3;

TEST(Frontiers, PushKeepsOneIdentifierPerPeerAndTheForms) {
  Frontiers f(ID{A, 7});
  // A peer has one identifier at most, the one with the greatest counter: 5 is ignored beside 7,
  // while 9 replaces it.
  f.push(ID{A, 5});
  EXPECT_EQ(f.as_single(), (ID{A, 7}));
  f.push(ID{A, 9});
  EXPECT_EQ(f.as_single(), (ID{A, 9}));
  f.push(ID{B, 1});
  EXPECT_EQ(f.size(), 2u);
  EXPECT_FALSE(f.as_single());
  EXPECT_TRUE(f.contains(ID{A, 9}));
  EXPECT_TRUE(f.contains(ID{B, 1}));
  // contains looks for the exact identifier. Counter 7 is older than the stored 9 of the same
  // peer, but it is not reported as held.
  EXPECT_FALSE(f.contains(ID{A, 7}));
  f.push(ID{B, 0});
  f.push(ID{B, 4});
  EXPECT_TRUE(f.contains(ID{B, 4}));
  EXPECT_EQ(f.size(), 2u);

  Frontiers empty;
  EXPECT_TRUE(empty.empty());
  empty.push(ID{C, 0});
  EXPECT_EQ(empty.as_single(), (ID{C, 0}));
}

TEST(Frontiers, RemoveTakesOnlyTheExactIdentifierAndSettlesTheForm) {
  Frontiers f{ID{A, 7}, ID{B, 1}};
  // Removal needs the exact counter; 6 does not match the stored 7, so both heads stay.
  f.remove(ID{A, 6});
  EXPECT_EQ(f, (Frontiers{ID{A, 7}, ID{B, 1}}));
  // Going from two identifiers to one must bring back the one-ID form, or as_single would find
  // nothing.
  f.remove(ID{A, 7});
  EXPECT_EQ(f.as_single(), (ID{B, 1}));
  f.remove(ID{B, 2});
  EXPECT_EQ(f.as_single(), (ID{B, 1}));
  f.remove(ID{B, 1});
  EXPECT_TRUE(f.empty());
  f.remove(ID{B, 1});
  EXPECT_TRUE(f.empty());
}

TEST(Frontiers, FromIdsKeepsTheGreatestCounterPerPeer) {
  const ID same_peer[] = {{A, 3}, {A, 5}};
  const auto f = Frontiers::from_ids(same_peer);
  EXPECT_EQ(f.as_single(), (ID{A, 5}));
  Frontiers pushed;
  pushed.push(ID{A, 5});
  // Building from a list and pushing by hand must agree in form as well as content, so that
  // equality holds between them.
  EXPECT_EQ(f, pushed);
  EXPECT_TRUE(Frontiers::from_ids({}).empty());
  // Four identifiers of three peers: C keeps counter 2 although 1 comes later in the list, so the
  // greatest wins and not the last.
  const ID three[] = {{C, 2}, {A, 1}, {C, 1}, {B, 8}};
  const auto g = Frontiers::from_ids(three);
  EXPECT_EQ(g.size(), 3u);
  EXPECT_TRUE(g.contains(ID{C, 2}));
}

TEST(Frontiers, CopiesShareTheManyFormUntilWritten) {
  const Frontiers original{ID{A, 1}, ID{B, 2}};
  Frontiers copy = original;
  EXPECT_TRUE(copy.shares_map_with(original));
  copy.push(ID{C, 3});
  EXPECT_FALSE(copy.shares_map_with(original));
  EXPECT_EQ(original.size(), 2u);
  EXPECT_FALSE(original.contains(ID{C, 3}));
  // Removing one of two changes the form of this copy; the map it shared with the original must
  // not be altered on the way.
  Frontiers removed = original;
  removed.remove(ID{A, 1});
  EXPECT_EQ(original.size(), 2u);
}

TEST(Frontiers, EncodingIsSortedAndCanonical) {
  // Many form {B: 2, A: 9}: count 2, then A's identifier, then B's.
  const Frontiers f{ID{B, 2}, ID{A, 9}};
  // Peers are written as plain varints and counters in zigzag form: peer 1 with counter 9 gives 01
  // 12 (9 * 2 = 18), and peer 2 with counter 2 gives 02 04.
  EXPECT_EQ(f.encode(), (std::vector<std::uint8_t>{0x02, 0x01, 0x12, 0x02, 0x04}));
  EXPECT_EQ(Frontiers{}.encode(), (std::vector<std::uint8_t>{0x00}));
  Frontiers other_order;
  other_order.push(ID{A, 9});
  other_order.push(ID{B, 2});
  EXPECT_EQ(other_order.encode(), f.encode());
  // A peer above 2^63 sorts after small ones (unsigned order).
  const Frontiers wide{ID{~0ull, -1}, ID{5, 0}};
  EXPECT_EQ(wide.encode().at(1), 0x05);

  // Covers no identifier, one, several, and the largest peer with a negative counter, so each form
  // has to survive the round trip.
  for (const Frontiers& g : {Frontiers{}, Frontiers(ID{A, 0}), f, wide}) {
    const auto back = Frontiers::decode(g.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, g);
  }
}

TEST(Frontiers, DecodeErrorsAndDuplicatePeers) {
  EXPECT_FALSE(Frontiers::decode(std::vector<std::uint8_t>{}));
  // The count promises two identifiers, but the bytes end after the first, peer 1 with counter 1.
  EXPECT_FALSE(Frontiers::decode(std::vector<std::uint8_t>{0x02, 0x01, 0x02}));
  EXPECT_FALSE(
      Frontiers::decode(std::vector<std::uint8_t>{0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}));
  // Two identifiers of one peer read as the one-ID form of the greater.
  const auto dup = Frontiers::decode(std::vector<std::uint8_t>{0x02, 0x01, 0x02, 0x01, 0x06});
  ASSERT_TRUE(dup);
  // The zigzag bytes 02 and 06 stand for counters 1 and 3, and the greater is kept.
  EXPECT_EQ(dup->as_single(), (ID{1, 3}));
}

TEST(Frontiers, UpdateOnNewChange) {
  struct Case {
    const char* name;
    Frontiers current;
    Frontiers deps;
    ID last;
    Frontiers expected;
  };
  const Case cases[] = {
      {"follows the current version",
       {ID{A, 4}, ID{B, 2}},
       {ID{A, 4}, ID{B, 2}},
       {C, 0},
       Frontiers(ID{C, 0})},
      {"follows one head", {ID{A, 4}, ID{B, 2}}, Frontiers(ID{A, 4}), {C, 0}, {ID{B, 2}, ID{C, 0}}},
      {"linear", Frontiers(ID{A, 4}), Frontiers(ID{A, 4}), {A, 9}, Frontiers(ID{A, 9})},
      {"from nothing", {}, {}, {A, 0}, Frontiers(ID{A, 0})},
      {"concurrent start", Frontiers(ID{A, 4}), {}, {B, 0}, {ID{A, 4}, ID{B, 0}}},
      {"dependency no longer a head",
       Frontiers(ID{A, 4}),
       Frontiers(ID{A, 2}),
       {B, 3},
       {ID{A, 4}, ID{B, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Frontiers f = c.current;
    // Heads named exactly in the dependencies give way to the new identifier, and the others stay.
    // A dependency on A's counter 2 does not remove the head at 4, while on A's own linear change
    // 9 replaces 4.
    f.update_frontiers_on_new_change(c.last, c.deps);
    EXPECT_EQ(f, c.expected);
  }
  // A many form shared with the dependencies counts as equal at once.
  Frontiers shared{ID{A, 1}, ID{B, 1}};
  const Frontiers deps = shared;
  shared.update_frontiers_on_new_change(ID{C, 5}, deps);
  EXPECT_EQ(shared.as_single(), (ID{C, 5}));

  // Wide frontiers skip the equality test and reach the same set.
  Frontiers wide;
  for (common::PeerID p = 10; p < 20; ++p) {
    wide.push(ID{p, 1});
  }
  // Rebuilt from the identifiers rather than copied, so that sharing a map with wide cannot settle
  // the comparison.
  const Frontiers wide_deps = Frontiers::from_ids(wide.ids());
  wide.update_frontiers_on_new_change(ID{A, 0}, wide_deps);
  EXPECT_EQ(wide.as_single(), (ID{A, 0}));
}

TEST(Frontiers, DebugForm) {
  // Each identifier prints as counter@peer, sorted by peer, though B was given first.
  EXPECT_EQ(to_debug_string(Frontiers{ID{B, 2}, ID{A, 9}}), "Frontiers([9@1, 2@2])");
  EXPECT_EQ(to_debug_string(Frontiers{}), "Frontiers([])");
}

}  // namespace
}  // namespace dorv::internal
