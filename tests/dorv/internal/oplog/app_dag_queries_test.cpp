// Version questions asked of the causal graph, on random histories against a
// breadth-first walk over single operations, on the edge cases of empty and
// unknown versions, and on a history that starts at a shallow root.
#include <gtest/gtest.h>

#include <limits>

#include "dag_fixture.h"
#include "random_history.h"

namespace dorv::internal {
namespace {

using common::ID;
using testing::DagFixture;
using testing::RandomHistory;

constexpr common::PeerID A = 1;
constexpr common::PeerID B = 2;
// No history built by hand in these tests adds an operation of this peer, so its ids serve as
// unknown ones.
constexpr common::PeerID C = 3;

// Picks one to three operations. Nothing removes repeats or an operation that is an ancestor of
// another, so the result may be a redundant way to name a version.
std::vector<ID> random_ids(RandomHistory& history) {
  std::vector<ID> ids;
  const int n = 1 + static_cast<int>(history.rng()() % 3);
  for (int i = 0; i < n; ++i) {
    ids.push_back(history.random_op());
  }
  return ids;
}

TEST(AppDagQueries, RandomHistoriesAgreeWithAWalkOverOperations) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    DagFixture f;
    RandomHistory history(f, seed);
    // A step may add several operations, so the history ends with at least 300 and not with an
    // exact number.
    while (history.ops().size() < 300) {
      history.step();
    }
    // The same questions on the running graph and on one loaded lazily
    // from the store, whose queries also load what they need.
    for (const bool reloaded : {false, true}) {
      if (reloaded) {
        f.reload();
      }
      for (const ID id : history.ops()) {
        const auto vv = f.dag->get_vv(id);
        ASSERT_TRUE(vv) << seed << " " << to_debug_string(id);
        // An operation's version includes the operation itself, along with everything it depends
        // on.
        EXPECT_EQ(VersionVector::from_im_vv(*vv), history.vv_of({id}))
            << seed << " " << to_debug_string(id);
        EXPECT_EQ(f.dag->get_lamport(id), history.lamport(id));
      }
      for (int i = 0; i < 200; ++i) {
        const std::vector<ID> ids = random_ids(history);
        const Frontiers named = Frontiers::from_ids(ids);
        const auto vv = f.dag->frontiers_to_vv(named);
        ASSERT_TRUE(vv) << seed;
        EXPECT_EQ(*vv, history.vv_of(ids)) << seed << " " << to_debug_string(named);
        // The way back need not return the ids that were named: an id that lies in another's
        // ancestry is dropped. The comparison is therefore with the walk's true frontiers and not
        // with named.
        EXPECT_EQ(f.dag->vv_to_frontiers(*vv), history.true_frontiers(ids))
            << seed << " " << to_debug_string(named);
        common::Lamport next = 0;
        // The next lamport is one above the highest among the named operations; redundant
        // ancestors have lower lamports and cannot change it.
        named.for_each([&](ID x) { next = std::max(next, history.lamport(x) + 1); });
        EXPECT_EQ(f.dag->frontiers_to_next_lamport(named), next);
        // Both functions agree as long as the graph knows the ids. They part on unknown ones,
        // where this one returns nothing and the other stops the process.
        EXPECT_EQ(f.dag->get_change_lamport_from_deps(named), next);
      }
      // The graph's current version and its current frontiers must convert into each other in both
      // directions.
      EXPECT_EQ(*f.dag->frontiers_to_vv(f.dag->frontiers()), f.dag->vv()) << seed;
      EXPECT_EQ(f.dag->vv_to_frontiers(f.dag->vv()), f.dag->frontiers()) << seed;
    }
  }
}

TEST(AppDagQueries, AncestorWalkVisitsEachAncestorNodeOnceLatestFirst) {
  for (std::uint32_t seed = 20; seed < 25; ++seed) {
    DagFixture f;
    RandomHistory history(f, seed);
    while (history.ops().size() < 200) {
      history.step();
    }
    for (int i = 0; i < 50; ++i) {
      const ID start = history.random_op();
      std::set<ID> starts;
      std::set<ID> covered;
      // Starting from the largest lamport lets the first node pass whatever its value.
      common::Lamport previous = std::numeric_limits<common::Lamport>::max();
      f.dag->travel_ancestors(start, [&](const AncestorNode& node) {
        // Insertion fails for a key seen before, so a node reached along two paths but visited
        // twice is caught here.
        EXPECT_TRUE(starts.insert({node.peer, node.cnt}).second);
        // Equality is allowed because concurrent nodes may end at the same lamport.
        EXPECT_LE(node.last_lamport(), previous);
        previous = node.last_lamport();
        // Whole nodes are recorded, so covered can hold operations that are not ancestors of the
        // start.
        for (common::Counter c = node.cnt; c < node.cnt + node.len; ++c) {
          covered.insert({node.peer, c});
        }
        // Asking to go on at each node keeps the walk from ending early, which the coverage check
        // relies on.
        return AncestorWalk::go_on;
      });
      // The walk covers the whole ancestry, and the start's node holds
      // operations after the start itself only within that node.
      const auto ancestry = history.closure({start});
      // The check goes one way: each ancestor must be covered, while extra operations in covered
      // are accepted.
      for (const ID id : ancestry) {
        EXPECT_TRUE(covered.contains(id)) << seed << " " << to_debug_string(id);
      }
    }
  }
}

TEST(AppDagQueries, EmptyAndUnknownVersions) {
  DagFixture f;
  f.add(A, 0, 10, 4, {});
  // The graph now holds A 0 to 3 with lamports 10 to 13, and B 0 to 1 with lamports 14 and 15 on
  // top of all of A.
  f.add(B, 0, 14, 2, Frontiers(ID{A, 3}));
  EXPECT_EQ(f.dag->frontiers_to_vv({}), VersionVector());
  EXPECT_EQ(f.dag->frontiers_to_vv(Frontiers(ID{C, 0})), std::nullopt);
  // One unknown id makes the whole version unknown; there is no partial answer from the ids that
  // are known.
  EXPECT_EQ(f.dag->frontiers_to_vv(Frontiers{ID{A, 1}, ID{C, 0}}), std::nullopt);
  EXPECT_EQ(f.dag->frontiers_to_vv(Frontiers(ID{A, 9})), std::nullopt);
  EXPECT_EQ(f.dag->vv_to_frontiers({}), Frontiers());
  // A counter of zero says that no operation of the peer is included, so the version counts as
  // empty.
  EXPECT_EQ(f.dag->vv_to_frontiers(VersionVector{{A, 0}}), Frontiers());
  // (A, 3) is an ancestor of (B, 0), so it is implied and does not appear.
  EXPECT_EQ(f.dag->vv_to_frontiers(VersionVector{{A, 4}, {B, 1}}), Frontiers(ID{B, 0}));
  EXPECT_EQ(f.dag->get_change_lamport_from_deps({}), 0u);
  EXPECT_EQ(f.dag->get_change_lamport_from_deps(Frontiers{ID{A, 3}, ID{C, 0}}), std::nullopt);
  EXPECT_EQ(f.dag->frontiers_to_next_lamport({}), 0u);
  EXPECT_EQ(f.dag->frontiers_to_next_lamport(Frontiers(ID{A, 3})), 14u);
  // (A, 1) has lamport 11 and (B, 1) has 15, so the next one is 15 + 1.
  EXPECT_EQ(f.dag->frontiers_to_next_lamport(Frontiers{ID{A, 1}, ID{B, 1}}), 16u);
  EXPECT_EQ(f.dag->get_vv(ID{C, 0}), std::nullopt);
  EXPECT_EQ(f.dag->get_vv(ID{A, -1}), std::nullopt);
  // Counters run from 0 to 3, so 4 is the first one past the end; (A, 2) has lamport 10 + 2.
  EXPECT_EQ(f.dag->get_lamport(ID{A, 4}), std::nullopt);
  EXPECT_EQ(f.dag->get_lamport(ID{A, 2}), 12u);
}

// A history that starts at (A, 10): A's operations 0..9 were cut off. A
// holds 10..14 (lamports 10..14), B 0..2 depends on (A, 12) (lamport 13).
struct ShallowHistory : DagFixture {
  // The changes go into the store directly and the graph is told its version afterwards, so no
  // node is parsed yet and the queries load what they need.
  ShallowHistory() {
    // The first kept change depends on (A, 9), an operation that is not in the store.
    store.insert_change_inner(change(A, 10, 10, 5, Frontiers(ID{A, 9})), false, false, nullptr);
    store.insert_change_inner(change(B, 0, 13, 3, Frontiers(ID{A, 12})), false, false, nullptr);
    dag->set_version_from_image(VersionVector{{A, 15}, {B, 3}}, Frontiers{ID{A, 14}, ID{B, 2}});
    // Three things describe the cut: the first kept operation (A, 10), the version {A: 10}
    // covering the operations 0 to 9 before it, and the dependency (A, 9) on which the root rests.
    dag->set_shallow_root(Frontiers(ID{A, 10}), ImVersionVector::from_vv(VersionVector{{A, 10}}),
                          Frontiers(ID{A, 9}));
  }
};

TEST(AppDagQueries, VersionsOfAShallowHistory) {
  ShallowHistory f;
  // An operation in the cut-off part is not found, and the next line shows that asking for it
  // parsed no block.
  EXPECT_EQ(f.dag->get(ID{A, 5}), std::nullopt);
  EXPECT_EQ(f.dag->unparsed_vv(), (VersionVector{{A, 15}, {B, 3}}));
  // The cut-off operations still count: 0 to 9 come from the root's version and 10 to 12 from the
  // kept history, giving 13.
  EXPECT_EQ(VersionVector::from_im_vv(*f.dag->get_vv(ID{A, 12})), (VersionVector{{A, 13}}));
  EXPECT_EQ(VersionVector::from_im_vv(*f.dag->get_vv(ID{B, 1})), (VersionVector{{A, 13}, {B, 2}}));
  // (A, 9) is the root's own dependency, so its version is known although the operation is gone.
  // (A, 4) lies deeper in the cut and has no answer.
  EXPECT_EQ(f.dag->frontiers_to_vv(Frontiers(ID{A, 9})), (VersionVector{{A, 10}}));
  EXPECT_EQ(f.dag->frontiers_to_vv(Frontiers(ID{A, 4})), std::nullopt);
  // A version that ends inside the cut-off part is answered with the root, the earliest point that
  // can still be named.
  EXPECT_EQ(f.dag->vv_to_frontiers(VersionVector{{A, 7}}), Frontiers(ID{A, 10}));
  EXPECT_EQ(f.dag->vv_to_frontiers(VersionVector{{A, 15}, {B, 3}}),
            (Frontiers{ID{A, 14}, ID{B, 2}}));
  // B's change depends on (A, 12), the last operation of A in this version, so (B, 2) covers it
  // alone.
  EXPECT_EQ(f.dag->vv_to_frontiers(VersionVector{{A, 13}, {B, 3}}), Frontiers(ID{B, 2}));
}

TEST(AppDagQueries, ShallowRootTests) {
  struct Case {
    Frontiers frontiers;
    // In the full history nothing lies before a root, and export depends solely on whether the
    // graph knows all the ids, so the empty version passes too.
    bool full_before, full_export, full_import;
    // In the shallow history one cut-off id decides the first and third answers even beside an
    // unknown one, as for {(A, 4), (C, 0)}. The third answer differs from the first at (A, 9):
    // dependencies equal to the root's own can still be attached to the kept history, while (A, 4)
    // cannot.
    bool before, can_export, import_before;
  };
  // (A, 4) and (A, 9) lie in the cut-off part in the shallow history and in
  // the kept history of the full one.
  const Case cases[] = {
      {{}, false, true, false, true, false, true},
      {Frontiers(ID{A, 4}), false, true, false, true, false, true},
      {Frontiers(ID{A, 9}), false, true, false, true, false, false},
      {Frontiers(ID{A, 10}), false, true, false, false, true, false},
      {Frontiers(ID{A, 12}), false, true, false, false, true, false},
      {Frontiers{ID{A, 14}, ID{B, 2}}, false, true, false, false, true, false},
      {Frontiers{ID{A, 10}, ID{B, 0}}, false, true, false, true, false, false},
      {Frontiers(ID{A, 20}), false, false, false, false, false, false},
      {Frontiers{ID{A, 4}, ID{C, 0}}, false, false, false, true, false, true},
      {Frontiers(ID{C, 0}), false, false, false, false, false, false},
  };
  DagFixture full;
  // Same operations as the shallow history, plus A's 0 to 9, so differing answers come from the
  // cut and not from the shape of the graph.
  full.add(A, 0, 0, 15, {});
  full.add(B, 0, 13, 3, Frontiers(ID{A, 12}));
  ShallowHistory shallow;
  for (const Case& c : cases) {
    const auto name = to_debug_string(c.frontiers);
    EXPECT_EQ(full.dag->is_before_shallow_root(c.frontiers), c.full_before) << name;
    EXPECT_EQ(full.dag->can_export_shallow_snapshot_on(c.frontiers), c.full_export) << name;
    EXPECT_EQ(full.dag->import_deps_before_shallow_root(c.frontiers), c.full_import) << name;
    EXPECT_EQ(shallow.dag->is_before_shallow_root(c.frontiers), c.before) << name;
    EXPECT_EQ(shallow.dag->can_export_shallow_snapshot_on(c.frontiers), c.can_export) << name;
    EXPECT_EQ(shallow.dag->import_deps_before_shallow_root(c.frontiers), c.import_before) << name;
  }
}

TEST(AppDagQueriesDeathTest, BrokenContractsStopWithTheirTexts) {
  struct Case {
    const char* name;
    // Each case is a lambda without captures stored as a function pointer. It builds its own
    // fixture, so the failing state is set up inside the process that is expected to die.
    void (*run)();
    const char* message;
  };
  const Case cases[] = {
      {"unknown identifier for the next lamport",
       [] {
         DagFixture f;
         (void)f.dag->frontiers_to_next_lamport(Frontiers(ID{A, 0}));
       },
       "internal error: entered unreachable code"},
      {"dependency missing from the graph",
       [] {
         DagFixture f;
         // (A, 0) is never added, so the version of (B, 0) cannot be built from its dependency.
         f.add(B, 0, 1, 1, Frontiers(ID{A, 0}));
         (void)f.dag->get_vv(ID{B, 0});
       },
       "deps should be in the dag"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(c.run(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace dorv::internal
