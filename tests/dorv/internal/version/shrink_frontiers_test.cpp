// shrink_frontiers against a brute-force closure over random causal graphs of
// a few peers, and its two worked cases.
#include "dorv/internal/version/shrink_frontiers.h"

#include <gtest/gtest.h>

#include <map>
#include <queue>
#include <random>
#include <set>

namespace dorv::internal {
namespace {

using common::ID;

// A causal graph of runs: each node is a run of one peer's operations whose
// first operation depends on `deps` and every later one on the one before.
// As in the history's graph, every dependency is the last operation of its
// node (split_at_dependencies), so a node the walk reaches is included whole.
struct TestDag {
  struct Node {
    AncestorNode span;
    std::vector<ID> deps;
  };
  std::vector<Node> nodes;

  const Node* find(ID id) const {
    for (const Node& n : nodes) {
      if (n.span.peer == id.peer && n.span.cnt <= id.counter &&
          id.counter < n.span.cnt + n.span.len) {
        return &n;
      }
    }
    return nullptr;
  }

  std::optional<common::Lamport> get_lamport(ID id) const {
    const Node* n = find(id);
    if (!n) {
      return std::nullopt;
    }
    return n->span.lamport + static_cast<common::Lamport>(id.counter - n->span.cnt);
  }

  template <class Visitor>
  void travel_ancestors(ID id, Visitor&& visitor) const {
    auto later = [](const Node* a, const Node* b) {
      if (a->span.last_lamport() != b->span.last_lamport()) {
        return a->span.last_lamport() < b->span.last_lamport();
      }
      return a->span.peer < b->span.peer;
    };
    std::priority_queue<const Node*, std::vector<const Node*>, decltype(later)> heap(later);
    std::set<ID> visited;
    heap.push(find(id));
    while (!heap.empty()) {
      const Node* n = heap.top();
      heap.pop();
      if (visitor(n->span) == AncestorWalk::stop) {
        return;
      }
      for (const ID& d : n->deps) {
        const Node* m = find(d);
        if (m && visited.insert(ID{m->span.peer, m->span.cnt}).second) {
          heap.push(m);
        }
      }
    }
  }

  void split_at_dependencies() {
    for (bool split = true; split;) {
      split = false;
      for (std::size_t i = 0; i < nodes.size() && !split; ++i) {
        for (const ID& d : nodes[i].deps) {
          Node* n = const_cast<Node*>(find(d));
          if (d.counter + 1 < n->span.cnt + n->span.len) {
            const common::Counter head = d.counter + 1 - n->span.cnt;
            Node tail{{n->span.peer, d.counter + 1,
                       n->span.lamport + static_cast<common::Lamport>(head), n->span.len - head},
                      {d}};
            n->span.len = head;
            nodes.push_back(tail);
            split = true;
            break;
          }
        }
      }
    }
  }

  // Every operation the given one includes (itself too).
  std::set<ID> closure(ID id) const {
    std::set<ID> seen;
    std::vector<ID> stack{id};
    while (!stack.empty()) {
      const ID x = stack.back();
      stack.pop_back();
      if (!seen.insert(x).second) {
        continue;
      }
      const Node* n = find(x);
      if (x.counter > n->span.cnt) {
        stack.push_back(ID{x.peer, x.counter - 1});
      } else {
        stack.insert(stack.end(), n->deps.begin(), n->deps.end());
      }
    }
    return seen;
  }
};

// Random graphs: each new run picks its peer and depends on a random set of
// known operations (its own peer's last one among them when it has one).
TestDag random_dag(std::mt19937& rng) {
  TestDag dag;
  std::map<common::PeerID, common::Counter> next;
  std::vector<ID> known;
  const int runs = 2 + static_cast<int>(rng() % 10);
  for (int r = 0; r < runs; ++r) {
    const common::PeerID peer = 1 + rng() % 4;
    const common::Counter cnt = next[peer];
    const common::Counter len = 1 + static_cast<common::Counter>(rng() % 3);
    std::set<ID> deps;
    if (cnt > 0) {
      deps.insert(ID{peer, cnt - 1});
    }
    for (int k = 0; k < 2 && !known.empty(); ++k) {
      if (rng() % 2) {
        const ID d = known[rng() % known.size()];
        if (d.peer != peer) {
          deps.insert(d);
        }
      }
    }
    common::Lamport lamport = 0;
    for (const ID& d : deps) {
      lamport = std::max(lamport, *dag.get_lamport(d) + 1);
    }
    dag.nodes.push_back({{peer, cnt, lamport, len}, {deps.begin(), deps.end()}});
    for (common::Counter c = cnt; c < cnt + len; ++c) {
      known.push_back(ID{peer, c});
    }
    next[peer] = cnt + len;
  }
  dag.split_at_dependencies();
  return dag;
}

TEST(ShrinkFrontiers, AgreesWithTheBruteForceClosure) {
  std::mt19937 rng(4040);
  for (int round = 0; round < 400; ++round) {
    const TestDag dag = random_dag(rng);
    std::vector<ID> all;
    for (const auto& n : dag.nodes) {
      for (common::Counter c = n.span.cnt; c < n.span.cnt + n.span.len; ++c) {
        all.push_back(ID{n.span.peer, c});
      }
    }
    std::vector<ID> pick;
    const std::size_t count = 1 + rng() % 5;
    for (std::size_t i = 0; i < count; ++i) {
      pick.push_back(all[rng() % all.size()]);
    }
    const Frontiers input = Frontiers::from_ids(pick);

    std::vector<ID> expected;
    for (const ID& x : input.ids()) {
      bool included = false;
      for (const ID& y : input.ids()) {
        if (y != x && dag.closure(y).contains(x)) {
          included = true;
        }
      }
      if (!included) {
        expected.push_back(x);
      }
    }
    const auto got = shrink_frontiers(input, dag);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, Frontiers::from_ids(expected)) << to_debug_string(input);
  }
}

TEST(ShrinkFrontiers, WorkedCases) {
  // B's operation 3 depends on A's operation 5.
  TestDag dag;
  dag.nodes.push_back({{1, 0, 0, 6}, {}});
  dag.nodes.push_back({{2, 0, 6, 4}, {ID{1, 5}}});
  const auto shrunk = shrink_frontiers(Frontiers{ID{1, 5}, ID{2, 3}}, dag);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->as_single(), (ID{2, 3}));

  const auto unknown = shrink_frontiers(Frontiers{ID{1, 5}, ID{9, 0}}, dag);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), (ID{9, 0}));

  // One identifier or none is copied without asking the graph.
  EXPECT_EQ(*shrink_frontiers(Frontiers(ID{7, 7}), dag), Frontiers(ID{7, 7}));
  EXPECT_TRUE(shrink_frontiers(Frontiers{}, dag)->empty());
}

}  // namespace
}  // namespace dorv::internal
