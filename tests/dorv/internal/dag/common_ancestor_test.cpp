// The common-ancestor search: a small worked history with every pair and
// its answer, and random histories where the answer must be a version both
// sides include, and a forward mode only when b includes a.
#include <gtest/gtest.h>

#include "../oplog/dag_fixture.h"
#include "../oplog/random_history.h"
#include "dorv/internal/dag/common_ancestor.h"

namespace dorv::internal {
namespace {

using common::ID;
using testing::DagFixture;
using testing::RandomHistory;

constexpr common::PeerID A = 1;
constexpr common::PeerID C = 3;
constexpr common::PeerID D = 4;
constexpr common::PeerID E = 5;

// A's operations 0..5 (lamports 0..5); C's 0..2 (lamports 4..6) after
// (A, 3), which cuts A into 0..3 and 4..5; D's 0 after (A, 5) and (C, 2)
// (lamport 7); E's 0 after (A, 5) (lamport 6).
struct WorkedHistory : DagFixture {
  // Lamports follow the dependencies: each is one more than the highest among them. D follows (A,
  // 5) with lamport 5 and (C, 2) with lamport 6, so it gets 7.
  WorkedHistory() {
    add(A, 0, 0, 6, {});
    add(C, 0, 4, 3, Frontiers(ID{A, 3}));
    add(D, 0, 7, 1, Frontiers{ID{A, 5}, ID{C, 2}});
    add(E, 0, 6, 1, Frontiers(ID{A, 5}));
  }
};

const char* name_of(DiffMode mode) {
  switch (mode) {
    case DiffMode::checkout:
      return "checkout";
    case DiffMode::import:
      return "import";
    case DiffMode::import_greater_updates:
      return "import_greater_updates";
    case DiffMode::linear:
      return "linear";
  }
  // The switch has no default, so a compiler can warn when a mode is added. This line is reached
  // only by a value outside the listed modes.
  return "?";
}

TEST(CommonAncestor, WorkedHistory) {
  WorkedHistory f;
  // A contributes two nodes because of the cut, and C, D and E one each. The cases below depend on
  // this split, as (A, 3) is then the end of a node.
  ASSERT_EQ(f.dag->loaded_nodes().size(), 5u);
  struct Case {
    Frontiers a, b, ancestor;
    DiffMode mode;
  };
  const Frontiers a5c2{ID{A, 5}, ID{C, 2}};
  // Inclusion alone does not settle the mode. From (A, 5) to both (A, 5) and (C, 2) the target
  // includes the start, yet the search answers (A, 3) with checkout, because C's branch leaves A
  // earlier. From (A, 3) to (C, 2) the start itself is the answer, so the mode is a forward one.
  const Case cases[] = {
      {Frontiers(ID{A, 1}), Frontiers(ID{A, 3}), Frontiers(ID{A, 1}), DiffMode::linear},
      {Frontiers(ID{A, 3}), Frontiers(ID{A, 1}), Frontiers(ID{A, 1}), DiffMode::checkout},
      {Frontiers(ID{A, 2}), Frontiers(ID{A, 2}), Frontiers(ID{A, 2}), DiffMode::checkout},
      {Frontiers(ID{A, 3}), Frontiers(ID{A, 5}), Frontiers(ID{A, 3}), DiffMode::linear},
      {Frontiers(ID{A, 5}), Frontiers(ID{A, 3}), Frontiers(ID{A, 3}), DiffMode::checkout},
      {Frontiers(ID{A, 3}), Frontiers(ID{C, 2}), Frontiers(ID{A, 3}),
       DiffMode::import_greater_updates},
      {Frontiers(ID{A, 5}), Frontiers(ID{C, 2}), Frontiers(ID{A, 3}), DiffMode::checkout},
      {Frontiers(ID{A, 5}), {}, {}, DiffMode::checkout},
      {a5c2, {}, {}, DiffMode::checkout},
      {{}, {}, {}, DiffMode::checkout},
      {{}, Frontiers(ID{C, 2}), {}, DiffMode::linear},
      {{}, Frontiers(ID{A, 5}), {}, DiffMode::linear},
      {{}, Frontiers(ID{D, 0}), {}, DiffMode::import_greater_updates},
      {{}, a5c2, {}, DiffMode::import_greater_updates},
      {a5c2, Frontiers(ID{D, 0}), a5c2, DiffMode::import_greater_updates},
      {a5c2, Frontiers{ID{D, 0}, ID{E, 0}}, Frontiers(ID{A, 3}), DiffMode::checkout},
      {Frontiers(ID{A, 5}), a5c2, Frontiers(ID{A, 3}), DiffMode::checkout},
  };
  for (const Case& c : cases) {
    const auto [ancestor, mode] = find_common_ancestor(*f.dag, c.a, c.b);
    const std::string name = to_debug_string(c.a) + " -> " + to_debug_string(c.b);
    EXPECT_EQ(ancestor, c.ancestor) << name << ": " << to_debug_string(ancestor);
    EXPECT_EQ(mode, c.mode) << name << ": " << name_of(mode);
  }
}

TEST(CommonAncestor, CriticalVersionAndTrimmedHistory) {
  WorkedHistory f;
  // These functions take a lookup instead of the graph. The cases with (E, 9) and (E, 3) use that:
  // E has only counter 0, so the lookup is asked for an operation the history does not hold.
  const NodeLookup get = [&](ID id) { return f.dag->get(id); };
  struct Case {
    Frontiers a, b, critical;
  };
  // C's branch leaves A at (A, 3), so every walk through it meets there.
  const Case cases[] = {
      {Frontiers(ID{A, 5}), Frontiers{ID{A, 5}, ID{C, 2}}, Frontiers(ID{A, 3})},
      {Frontiers(ID{E, 0}), Frontiers(ID{A, 5}), Frontiers(ID{A, 5})},
      {Frontiers(ID{D, 0}), Frontiers(ID{E, 0}), Frontiers(ID{A, 3})},
      {Frontiers(ID{A, 5}), Frontiers(ID{E, 9}), Frontiers()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(latest_single_head_critical_version(get, c.a, c.b), c.critical)
        << to_debug_string(c.a) << " " << to_debug_string(c.b);
  }
  // D follows both branches and so covers (C, 1) and (A, 0). E follows A alone, which leaves (C,
  // 1) uncovered in the next line.
  EXPECT_TRUE(all_tips_covered_by_ancestors(get, Frontiers(ID{D, 0}), {{C, 1}, {A, 0}}));
  EXPECT_FALSE(all_tips_covered_by_ancestors(get, Frontiers(ID{E, 0}), {{C, 1}, {A, 0}}));
  EXPECT_FALSE(has_trimmed_history_deps(get, Frontiers{ID{D, 0}, ID{E, 0}}));
  EXPECT_TRUE(has_trimmed_history_deps(get, Frontiers{ID{D, 0}, ID{E, 3}}));
}

TEST(CommonAncestor, ShallowHistoryAnswersWithoutStopping) {
  // A history that starts at (A, 10): A's kept operations 10..14 and E's 0
  // both follow the cut-off (A, 9); C's 0 follows (A, 10), D's 0 follows
  // (A, 10) and (E, 0).
  DagFixture f;
  for (const Change& c :
       {f.change(A, 10, 10, 5, Frontiers(ID{A, 9})), f.change(E, 0, 10, 1, Frontiers(ID{A, 9})),
        f.change(C, 0, 11, 1, Frontiers(ID{A, 10})),
        f.change(D, 0, 11, 1, Frontiers{ID{A, 10}, ID{E, 0}})}) {
    // The changes go straight into the store, since (A, 9), on which two of them depend, is not
    // held. The version, heads and starting point are then set by hand and must match these four
    // changes.
    f.store.insert_change_inner(c, false, false, nullptr);
  }
  // The ends are exclusive, so A's last counter 14 gives 15. E is in the version but not among the
  // heads, because D follows it.
  f.dag->set_version_from_image(VersionVector{{A, 15}, {C, 1}, {D, 1}, {E, 1}},
                                Frontiers{ID{A, 14}, ID{C, 0}, ID{D, 0}});
  f.dag->set_shallow_root(Frontiers(ID{A, 10}), ImVersionVector::from_vv(VersionVector{{A, 10}}),
                          Frontiers(ID{A, 9}));
  struct Case {
    Frontiers a, b, ancestor;
    DiffMode mode;
  };
  // In the last case A's and E's branches have only (A, 9) in common, which lies before the kept
  // history, so the answer is empty.
  const Case cases[] = {
      // E's branch reaches below the start; the answer is kept.
      {Frontiers(ID{C, 0}), Frontiers(ID{D, 0}), Frontiers(ID{A, 10}), DiffMode::checkout},
      {Frontiers(ID{A, 10}), Frontiers(ID{C, 0}), Frontiers(ID{A, 10}),
       DiffMode::import_greater_updates},
      {Frontiers(ID{A, 12}), Frontiers(ID{E, 0}), {}, DiffMode::checkout},
  };
  for (const Case& c : cases) {
    const auto [ancestor, mode] = find_common_ancestor(*f.dag, c.a, c.b);
    const std::string name = to_debug_string(c.a) + " -> " + to_debug_string(c.b);
    EXPECT_EQ(ancestor, c.ancestor) << name << ": " << to_debug_string(ancestor);
    EXPECT_EQ(mode, c.mode) << name << ": " << name_of(mode);
  }
}

// Picks 0 to 3 operations, so the empty version also occurs as a side of the search.
Frontiers random_version(RandomHistory& history) {
  std::vector<ID> ids;
  const int n = static_cast<int>(history.rng()() % 4);
  for (int i = 0; i < n; ++i) {
    ids.push_back(history.random_op());
  }
  return history.true_frontiers(ids);
}

TEST(CommonAncestor, RandomHistoriesAnswerACommonAncestor) {
  // Counts the forward answers. Of the 12 * 300 = 3600 searches, 1200 are given a b built to
  // include a, which makes the floor at the end reachable.
  int forward = 0;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    DagFixture f;
    RandomHistory history(f, seed);
    while (history.ops().size() < 300) {
      history.step();
    }
    if (seed % 2 == 0) {
      f.reload();
    }
    for (int i = 0; i < 300; ++i) {
      const Frontiers a = random_version(history);
      Frontiers b = random_version(history);
      if (i % 3 == 0) {
        // b after a.
        std::vector<ID> ids = a.ids();
        // Joining the operations of both sides and taking their frontiers gives a version that
        // includes a, whatever b was before.
        const std::vector<ID> more = b.ids();
        ids.insert(ids.end(), more.begin(), more.end());
        b = history.true_frontiers(ids);
      }
      const auto [ancestor, mode] = find_common_ancestor(*f.dag, a, b);
      const std::string name = std::to_string(seed) + ": " + to_debug_string(a) + " -> " +
                               to_debug_string(b) + " gives " + to_debug_string(ancestor);
      // The closures list every operation a side includes and come from the test's own history,
      // not from the graph being searched. They serve as an independent check.
      const auto in_a = history.closure(a.ids());
      const auto in_b = history.closure(b.ids());
      ancestor.for_each(
          [&](ID id) { EXPECT_TRUE(in_a.contains(id) && in_b.contains(id)) << name; });
      const bool b_includes_a =
          std::all_of(in_a.begin(), in_a.end(), [&](ID id) { return in_b.contains(id); });
      // The check runs one way only: a forward mode proves that b includes a and that a is the
      // answer. The reverse is not required, since the search may say checkout even then, as the
      // worked history shows.
      if (mode == DiffMode::linear || mode == DiffMode::import_greater_updates) {
        EXPECT_TRUE(b_includes_a) << name << " " << name_of(mode);
        EXPECT_EQ(ancestor, a) << name << " " << name_of(mode);
        ++forward;
      } else {
        EXPECT_EQ(mode, DiffMode::checkout) << name;
      }
    }
  }
  // The forward modes are not a rare corner of these histories.
  EXPECT_GT(forward, 500);
}

// EXPECT_DEATH runs its statement in a child process and matches the output against the text, so
// each history is built inside the statement. The message names an operation as counter@peer: (C,
// 9) reads 9@3.
TEST(CommonAncestorDeathTest, UnknownSidesStop) {
  EXPECT_DEATH(
      {
        WorkedHistory f;
        (void)find_common_ancestor(*f.dag, Frontiers(ID{A, 3}), Frontiers(ID{C, 9}));
      },
      "does not know: 9@3");
  // The empty side is a valid version, so this stop comes from b alone. E holds only counter 0,
  // and (E, 4) is unknown even though its peer exists.
  EXPECT_DEATH(
      {
        WorkedHistory f;
        (void)find_common_ancestor(*f.dag, {}, Frontiers(ID{E, 4}));
      },
      "does not know: 4@5");
}

}  // namespace
}  // namespace dorv::internal
