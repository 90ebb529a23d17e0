// The history's record: next ids, lamport questions, the visible count, the
// greatest timestamp, the replay between two versions (against a walk over
// single operations on random histories), and a snapshot's history image.
#include "dorv/internal/oplog/oplog.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "oplog_fixture.h"

namespace dorv::internal {
namespace {

using common::ID;
using testing::OpLogFixture;

// Drives an OpLog through small hand-built histories whose counters and lamports can be worked out
// on paper, then through random ones where a record of single operations supplies the answers.
// Changes go in causally, dependencies before dependents, and the queries are read off the same
// log. Versions appear in two forms: a version vector holds exclusive ends, a frontiers holds the
// last operations themselves, so {A: 3} and (A, 2) name the same version. Replay items share one
// version cell, so an item's vector has to be read before the next item is asked for.
constexpr common::PeerID A = 1;
constexpr common::PeerID B = 2;

TEST(OpLog, NextIdAndLamportQueries) {
  OpLogFixture f;
  OpLog& log = *f.oplog;
  EXPECT_EQ(log.next_id(7), (ID{7, 0}));
  // Counters 0..9 take lamports 90..99 and the next change's 10..14 take 100..104. An atom's
  // lamport is its change's lamport plus its offset, so (A, 12) gives 100 + 2 = 102.
  log.insert_new_change(f.change(A, 0, 90, 10, {}), false);
  // (A, 10) at lamport 100 with two ops, 10..12 and 12..15.
  Change c = f.change(A, 10, 100, 2, ID{A, 9});
  c.ops.push(Op(12, f.text, InnerListOp(list_op::InsertText{f.buffer.slice(0, 3), 0, 3, 7})));
  const std::int64_t timestamp = c.timestamp;
  log.insert_new_change(c, false);
  EXPECT_EQ(log.next_id(A), (ID{A, 15}));

  struct Case {
    const char* name;
    ID id;
    std::optional<common::Lamport> lamport;
    common::Lamport max, min;
  };
  // The maximum is the lamport at which the change's last op starts, not that of its last atom:
  // the second change ends at 104 but answers 102, the first ends at 99 but answers 90. An id the
  // log does not hold gets the widest bounds, 0 and 0xFFFFFFFF.
  const Case cases[] = {
      {"inside the change", {A, 12}, 102, 102, 100},
      {"its first atom", {A, 10}, 100, 102, 100},
      {"the earlier change", {A, 3}, 93, 90, 90},
      {"past the end", {A, 15}, std::nullopt, 0xFFFFFFFF, 0},
      {"unknown peer", {B, 0}, std::nullopt, 0xFFFFFFFF, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(log.get_lamport_at(k.id), k.lamport);
    EXPECT_EQ(log.get_max_lamport_at(k.id), k.max);
    EXPECT_EQ(log.get_min_lamport_at(k.id), k.min);
  }
  // The way back from lamport to counter: 104 is 4 past the change's 100, so the counter is 10 + 4
  // = 14. Lamport 105 is one past the last atom and has no id.
  EXPECT_EQ(log.idlp_to_id({A, 104}), (ID{A, 14}));
  EXPECT_EQ(log.idlp_to_id({A, 90}), (ID{A, 0}));
  EXPECT_EQ(log.idlp_to_id({A, 105}), std::nullopt);
  EXPECT_EQ(log.idlp_to_id({B, 1}), std::nullopt);
  // The empty version answers 0, and an id in the middle of a change answers with that whole
  // change's timestamp. An id outside the history is a broken precondition that ends the process,
  // not an empty answer.
  EXPECT_EQ(log.get_greatest_timestamp({}), 0);
  EXPECT_EQ(log.get_greatest_timestamp(ID{A, 12}), timestamp);
  EXPECT_DEATH((void)log.get_greatest_timestamp(ID{B, 0}), "does not hold");
}

TEST(OpLog, VisibleOperationsCountFromTheStart) {
  OpLogFixture f;
  f.oplog->insert_new_change(f.change(A, 0, 0, 5, {}), false);
  f.oplog->insert_new_change(f.change(B, 0, 5, 3, ID{A, 4}), false);
  EXPECT_EQ(f.oplog->calc_visible_op_count(), 8u);
  EXPECT_EQ(f.oplog->visible_op_count()->load(), 8u);
  // The same history kept from {A: 2}.
  const auto image =
      f.oplog->change_store().export_from({{A, 2}}, ID{A, 2}, f.oplog->vv(), f.oplog->frontiers());
  OpLogFixture g;
  ASSERT_TRUE(g.oplog->decode_change_store(image));
  // Operations 0 and 1 of A are cut away, which leaves A's 2..4 and B's 0..2, six in all. The
  // version vector below still equals the full history's, because it records ends and not how much
  // is kept.
  EXPECT_EQ(g.oplog->calc_visible_op_count(), 6u);
  EXPECT_EQ(g.oplog->visible_op_count()->load(), 6u);
  EXPECT_EQ(g.oplog->dag().shallow_root_frontiers(), Frontiers(ID{A, 2}));
  EXPECT_EQ(g.oplog->dag().shallow_root_frontiers_deps(), Frontiers(ID{A, 1}));
  EXPECT_EQ(g.oplog->vv(), f.oplog->vv());
  EXPECT_EQ(g.oplog->get_lamport_at(ID{B, 1}), 6u);
  // The opened history takes the next change of a peer nothing of which is
  // parsed yet.
  g.oplog->insert_new_change(g.change(B, 3, 8, 2, ID{B, 2}), false);
  EXPECT_EQ(g.oplog->vv(), (VersionVector{{A, 5}, {B, 5}}));
  EXPECT_EQ(g.oplog->get_lamport_at(ID{B, 4}), 9u);
  EXPECT_EQ(g.oplog->calc_visible_op_count(), 8u);
}

TEST(OpLog, ReplayBetweenTwoVersions) {
  OpLogFixture f;
  OpLog& log = *f.oplog;
  log.insert_new_change(f.change(A, 0, 0, 5, {}), false);
  log.insert_new_change(f.change(B, 0, 5, 2, ID{A, 4}), false);
  // The base equals the starting version here, so the first item is A's change entered at 3, its
  // operations 0..2 being in the base already.
  auto replay = log.iter_from_replay_base_causally({{A, 3}}, ID{A, 2}, {{A, 5}, {B, 2}}, ID{B, 1});
  EXPECT_EQ(replay.base, (VersionVector{{A, 3}}));
  EXPECT_EQ(replay.mode, DiffMode::import_greater_updates);
  auto first = replay.iter.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->change.change().id, (ID{A, 0}));
  EXPECT_EQ(first->start, 3);
  EXPECT_EQ(first->end, 5);
  // The vector is the version before the change itself, not before the item's start at 3, hence
  // empty. It must be checked before next() is called again, since the following item overwrites
  // the same cell.
  EXPECT_EQ(*first->vv, VersionVector());
  auto second = replay.iter.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->change.change().id, (ID{B, 0}));
  EXPECT_EQ(second->start, 0);
  EXPECT_EQ(second->end, 2);
  EXPECT_EQ(*second->vv, (VersionVector{{A, 5}}));
  EXPECT_TRUE(first->vv == second->vv) << "one cell for every item";
  EXPECT_FALSE(replay.iter.next());

  auto same =
      log.iter_from_replay_base_causally({{A, 5}, {B, 2}}, ID{B, 1}, {{A, 5}, {B, 2}}, ID{B, 1});
  EXPECT_FALSE(same.iter.next());
  // Backwards is a checkout; an empty target replays from nothing.
  EXPECT_EQ(log.iter_from_replay_base_causally({{A, 5}, {B, 2}}, ID{B, 1}, {{A, 3}}, ID{A, 2}).mode,
            DiffMode::checkout);
  auto from_nothing = log.iter_from_replay_base_causally({{A, 5}, {B, 2}}, ID{B, 1}, {}, {});
  EXPECT_EQ(from_nothing.mode, DiffMode::checkout);
  EXPECT_TRUE(from_nothing.base.empty());
}

// Random histories of three peers; each operation's dependencies kept so a
// plain breadth-first walk answers what a version holds.
struct RandomLog {
  OpLogFixture f;
  std::mt19937 rng;
  // Direct dependencies of each single operation: the first of a change has the change's deps,
  // each later one has the operation just before it. closure() looks up every id it reaches here,
  // so an operation must be recorded before it is used.
  std::map<ID, std::vector<ID>> op_deps;
  std::map<ID, common::Lamport> lamports;
  std::vector<ID> ops;

  explicit RandomLog(std::uint32_t seed) : rng(seed) {}

  common::Counter end_of(common::PeerID peer) const { return f.oplog->next_id(peer).counter; }

  // `seen` is both the answer and the guard against visiting an operation twice. The visiting
  // order has no effect, as the result is a set.
  std::set<ID> closure(const std::vector<ID>& ids) const {
    std::set<ID> seen(ids.begin(), ids.end());
    std::vector<ID> work(ids.begin(), ids.end());
    while (!work.empty()) {
      const ID id = work.back();
      work.pop_back();
      for (const ID d : op_deps.at(id)) {
        if (seen.insert(d).second) {
          work.push_back(d);
        }
      }
    }
    return seen;
  }
  // The highest counter plus one is enough per peer because an operation's closure holds all
  // earlier ones of its own peer. A closure reaching (1, 4) therefore gives {1: 5}.
  VersionVector vv_of(const std::vector<ID>& ids) const {
    VersionVector vv;
    for (const ID id : closure(ids)) {
      vv.insert(id.peer, std::max(vv.get_clamped(id.peer), id.counter + 1));
    }
    return vv;
  }

  void step() {
    const common::PeerID peer = 1 + rng() % 3;
    const common::Counter start = end_of(peer);
    std::vector<ID> picks;
    if (start > 0) {
      // The peer's own previous operation is always a candidate, which keeps its operations in one
      // causal chain. It may still be dropped below when another pick already includes it.
      picks.push_back({peer, start - 1});
    }
    for (int i = 0, n = static_cast<int>(rng() % 3); i < n && !ops.empty(); ++i) {
      const ID other = ops[rng() % ops.size()];
      if (other.peer != peer) {
        picks.push_back(other);
      }
    }
    // The true frontiers of the picks.
    std::vector<ID> deps;
    for (const ID p : picks) {
      bool redundant = false;
      for (const ID q : picks) {
        redundant = redundant || (q != p && closure({q}).contains(p));
      }
      // The `q != p` test above keeps two equal picks from cancelling each other, so a repeated
      // pick has to be caught here.
      if (!redundant && std::find(deps.begin(), deps.end(), p) == deps.end()) {
        deps.push_back(p);
      }
    }
    // One more than the greatest lamport among the dependencies, or 0 without any: dependencies at
    // 4 and 7 give 8.
    common::Lamport lamport = 0;
    for (const ID d : deps) {
      lamport = std::max(lamport, lamports.at(d) + 1);
    }
    const std::uint32_t len = 1 + rng() % 4;
    for (std::uint32_t k = 0; k < len; ++k) {
      const ID id{peer, start + static_cast<common::Counter>(k)};
      op_deps[id] = k == 0 ? deps : std::vector<ID>{{peer, id.counter - 1}};
      lamports[id] = lamport + k;
      ops.push_back(id);
    }
    f.oplog->insert_new_change(f.change(peer, start, lamport, len, Frontiers::from_ids(deps)),
                               false);
  }
};

TEST(OpLog, ReplayOnRandomHistoriesMatchesAWalkOverOperations) {
  int items = 0;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    RandomLog r(seed);
    for (int i = 0; i < 60; ++i) {
      r.step();
    }
    OpLog& log = *r.f.oplog;
    for (int pair = 0; pair < 25; ++pair) {
      // The two operations may be equal, ordered either way or concurrent, so replays run
      // forwards, backwards and across branches.
      const ID x = r.ops[r.rng() % r.ops.size()];
      const ID y = r.ops[r.rng() % r.ops.size()];
      const VersionVector from = r.vv_of({x});
      const VersionVector to = r.vv_of({y});
      auto replay = log.iter_from_replay_base_causally(from, log.dag().vv_to_frontiers(from), to,
                                                       log.dag().vv_to_frontiers(to));
      // Base is a common ancestor: both sides hold it.
      EXPECT_NE(replay.base.partial_cmp(from), std::partial_ordering::greater);
      EXPECT_NE(replay.base.partial_cmp(to), std::partial_ordering::greater);
      std::set<ID> expected;
      // A base entry is an exclusive end, so a counter equal to it is the first operation outside
      // the base. With {1: 3} as base, (1, 3) is expected and (1, 2) is not.
      for (const ID id : r.closure({x, y})) {
        if (id.counter >= replay.base.get_clamped(id.peer)) {
          expected.insert(id);
        }
      }
      std::set<ID> seen;
      while (auto item = replay.iter.next()) {
        ++items;
        const Change& change = item->change.change();
        // The version just before the change, or before its graph node when
        // the node starts inside it.
        const auto node = log.dag().get({change.id.peer, item->start});
        ASSERT_TRUE(node);
        const ID first{change.id.peer, std::max(change.id.counter, (*node)->cnt)};
        VersionVector before = r.vv_of(r.op_deps.at(first));
        if (first.counter > 0) {
          before.insert(first.peer, std::max(before.get_clamped(first.peer), first.counter));
        }
        EXPECT_EQ(*item->vv, before)
            << to_debug_string(*item->vv) << " " << to_debug_string(before);
        // The item's end may lie beyond its change's end, so it is cut there before the operations
        // are walked.
        const auto stop = std::min<std::int64_t>(item->end, change.end_counter());
        for (common::Counter c = item->start; c < stop; ++c) {
          const ID id{change.id.peer, c};
          EXPECT_TRUE(seen.insert(id).second) << "yielded twice";
          // Operations are marked one at a time in counter order, so a later one in the same item
          // finds its predecessor in `seen`. Other dependencies must come from earlier items or
          // lie in the base.
          for (const ID d : r.op_deps.at(id)) {
            EXPECT_TRUE(seen.contains(d) || d.counter < replay.base.get_clamped(d.peer))
                << "a dependency comes first";
          }
        }
      }
      EXPECT_EQ(seen, expected);
    }
  }
  // Keeps the test from passing on replays that yield next to nothing: over the 8 * 25 = 200 pairs
  // more than 500 items must appear.
  EXPECT_GT(items, 500);
}

}  // namespace
}  // namespace dorv::internal
