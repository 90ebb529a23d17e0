// The causal iteration: the worked examples, and random histories where
// every counter of the target comes out once, after its dependencies inside
// the target and after its peer's earlier pieces.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "../oplog/dag_fixture.h"
#include "../oplog/random_history.h"
#include "dorv/internal/dag/causal_iter.h"

namespace dorv::internal {
namespace {

using common::ID;
using testing::DagFixture;
using testing::RandomHistory;

constexpr common::PeerID A = 1;
constexpr common::PeerID B = 2;
constexpr common::PeerID C = 3;

// A yielded piece as its peer and counters from .. to - 1.
struct Piece {
  common::PeerID peer;
  common::Counter from, to;
  friend bool operator==(const Piece&, const Piece&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Piece& p) {
    return out << p.peer << ":" << p.from << ".." << p.to;
  }
};

// A piece carries offsets into its node, so the node's first counter is added: offsets 0 to 5 in a
// node starting at 5 give counters 5 up to 10. After each piece the iterator's frontier must be
// that piece's last operation, here counter 9.
std::vector<Piece> walk(const AppDag& dag, Frontiers start, CausalTarget target) {
  DagCausalIter iter(dag, std::move(start), std::move(target));
  std::vector<Piece> pieces;
  while (auto piece = iter.next()) {
    const common::Counter cnt = piece->node->cnt;
    pieces.push_back({piece->node->peer, cnt + piece->first, cnt + piece->end});
    EXPECT_EQ(iter.frontier(), Frontiers(ID{piece->node->peer, cnt + piece->end - 1}));
  }
  return pieces;
}

TEST(DagCausalIter, WorkedExamples) {
  DagFixture one;
  one.add(A, 0, 0, 10, {});
  // A's nodes 0..4 and 5..9, cut where B and C depend on (A, 4).
  DagFixture three;
  three.add(A, 0, 0, 10, {});
  three.add(B, 0, 5, 1, Frontiers(ID{A, 4}));
  three.add(C, 0, 5, 1, Frontiers(ID{A, 4}));
  // B's second node waits for A and for B's first node; A and B's first
  // node are ready at once.
  DagFixture waits;
  // B's counters are split over two nodes because the second depends on A as well. The target asks
  // for them as one range, 0 to 4, and the iteration has to break it up.
  waits.add(A, 0, 0, 3, {});
  waits.add(B, 0, 0, 2, {});
  waits.add(B, 2, 3, 2, Frontiers{ID{A, 2}, ID{B, 1}});
  struct Case {
    const char* name;
    const DagFixture& f;
    Frontiers start;
    CausalTarget target;
    // Pieces that are ready together may come in more than one order, so each case lists the
    // orders it accepts. An empty list of pieces means the walk yields nothing.
    std::vector<std::vector<Piece>> allowed;
  };
  const Case cases[] = {
      {"empty target", one, {}, {}, {{}}},
      {"empty spans", one, {}, {{A, {4, 4}}}, {{}}},
      {"the end of a node", one, Frontiers(ID{A, 2}), {{A, {3, 10}}}, {{{A, 3, 10}}}},
      {"the start of a node", one, {}, {{A, {0, 5}}}, {{{A, 0, 5}}}},
      {"three peers",
       three,
       {},
       {{A, {0, 10}}, {B, {0, 1}}, {C, {0, 1}}},
       {{{A, 0, 5}, {A, 5, 10}, {B, 0, 1}, {C, 0, 1}}}},
      {"only what the start lacks",
       three,
       Frontiers(ID{A, 4}),
       {{A, {5, 10}}, {C, {0, 1}}},
       {{{A, 5, 10}, {C, 0, 1}}, {{C, 0, 1}, {A, 5, 10}}}},
      {"a later key waits for its peer",
       waits,
       {},
       {{A, {0, 3}}, {B, {0, 4}}},
       {{{B, 0, 2}, {A, 0, 3}, {B, 2, 4}}, {{A, 0, 3}, {B, 0, 2}, {B, 2, 4}}}},
  };
  for (const Case& c : cases) {
    const std::vector<Piece> pieces = walk(*c.f.dag, c.start, c.target);
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), pieces), c.allowed.end())
        << c.name << ": " << ::testing::PrintToString(pieces);
  }
}

TEST(DagCausalIter, RandomHistoriesYieldEachCounterOnceAfterWhatItDependsOn) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    DagFixture f;
    RandomHistory history(f, seed);
    while (history.ops().size() < 300) {
      history.step();
    }
    // Half of the histories are read back through a reload before the walks, so both ways of
    // holding the nodes are covered.
    if (seed % 2 == 0) {
      f.reload();
    }
    for (int i = 0; i < 40; ++i) {
      std::vector<ID> base_ids;
      for (int n = static_cast<int>(history.rng()() % 3); n > 0; --n) {
        base_ids.push_back(history.random_op());
      }
      const VersionVector base = history.vv_of(base_ids);
      // The goal starts from the base's own operations, so its version includes the base. The
      // target is then exactly the difference between the two.
      std::vector<ID> goal_ids = base_ids;
      for (int n = 1 + static_cast<int>(history.rng()() % 3); n > 0; --n) {
        goal_ids.push_back(history.random_op());
      }
      // Every fourth round aims at the whole history, which includes any base too.
      const VersionVector goal = i % 4 == 0 ? f.dag->vv() : history.vv_of(goal_ids);
      CausalTarget target;
      for (const auto& [peer, span] : base.diff(goal).only_in_other) {
        target.emplace(peer, span);
      }
      const auto in_target = [&](ID id) {
        // An operation is in the target when the goal has it and the base lacks it, so the lower
        // bound is inclusive and the upper one exclusive.
        return id.counter >= base.get_clamped(id.peer) && id.counter < goal.get_clamped(id.peer);
      };

      std::set<ID> yielded;
      for (const Piece& p : walk(*f.dag, history.true_frontiers(base_ids), target)) {
        for (common::Counter c = p.from; c < p.to; ++c) {
          const ID id{p.peer, c};
          ASSERT_TRUE(in_target(id)) << seed << " " << to_debug_string(id);
          for (const ID dep : history.deps_of(id)) {
            // Within a piece the counters ascend, so a dependency on the same piece needs no
            // check. Dependencies outside the target belong to the base and are not expected to
            // come out.
            const bool same_piece = dep.peer == p.peer && dep.counter >= p.from;
            if (in_target(dep) && !same_piece) {
              EXPECT_TRUE(yielded.contains(dep))
                  << seed << " " << to_debug_string(id) << " before " << to_debug_string(dep);
            }
          }
          EXPECT_TRUE(yielded.insert(id).second) << seed << " twice " << to_debug_string(id);
        }
      }
      // Every yielded counter was found to be in the target and new. An equal total therefore
      // means that none is missing.
      EXPECT_EQ(yielded.size(), goal.sub_len(base)) << seed;
    }
  }
}

}  // namespace
}  // namespace dorv::internal
