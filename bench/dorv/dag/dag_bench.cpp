// Causal-graph benchmark: a concurrent editing trace as a history (one
// change per transaction, its parents as dependencies, agents as peers), put
// into the graph; then a full causal iteration, the version vector of every
// transaction and the common ancestor of random pairs of transactions.
// Beside each, its peer in the same run: a brute-force closure, breadth
// first over the transactions, answering the same questions (on a sample
// where a full run would take minutes). Prints µs per query and the ratio,
// and checks the graph's answers against the closure's.
//
//   dorv_dag_bench [trace.json.gz ...]
// (default: the shared concurrent-clownschool and concurrent-friendsforever).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "../trace_input.h"
#include "dorv/internal/dag/causal_iter.h"
#include "dorv/internal/dag/common_ancestor.h"
#include "dorv/internal/oplog/app_dag.h"
#include "tarnwick/json/json.h"

namespace {

using namespace dorv::internal;
using dorv::bench::read_gzip;
using dorv::bench::unicode_len;
using dorv::common::Counter;
using dorv::common::ID;
using Clock = std::chrono::steady_clock;

// Divides a nanosecond count in floating point, so times under a microsecond keep their fraction:
// 3,000,000 ns over 2,000 queries gives 1.5. With n = 1 the result is the whole time in µs.
double us_per(Clock::duration d, std::size_t n) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) /
         1000.0 / static_cast<double>(n);
}

// One transaction as a run of ids of `agent`, from `counter` on. `parents` holds indexes into the
// same list, lower than the transaction's own, since run() reads a parent's entry before it
// appends the child.
struct Txn {
  std::uint64_t agent = 0;
  Counter counter = 0;
  std::uint32_t len = 1;
  dorv::common::Lamport lamport = 0;
  std::vector<std::size_t> parents;

  // Id of the last element, the one a child depends on: counter 10 and len 3 cover 10, 11 and 12,
  // so the answer is 12. A len of 0 would name an id before the start; run() rules that out with
  // its minimum of 1.
  ID last() const { return {agent, counter + static_cast<Counter>(len) - 1}; }
};

// The transactions a transaction includes, itself too, as marks.
class Closure {
 public:
  // Keeps a reference to `txns`, so the list has to outlive the closure. Marks begin at 0 and the
  // first stamp is 1, so nothing counts as marked before the first walk.
  explicit Closure(const std::vector<Txn>& txns) : txns_(txns), mark_(txns.size(), 0) {}

  // Marks the closure of `from` with a fresh stamp; answers the stamp.
  std::uint32_t walk(std::size_t from) {
    // A new stamp makes the marks of earlier walks stale without clearing the vector. Marks are
    // overwritten, so a stamp answers fully just until the next walk on the same object.
    ++stamp_;
    std::deque<std::size_t> queue{from};
    mark_[from] = stamp_;
    while (!queue.empty()) {
      const std::size_t t = queue.front();
      queue.pop_front();
      for (const std::size_t p : txns_[t].parents) {
        // Marking at the push, not at the pop, puts a transaction reached over two paths into the
        // queue once.
        if (mark_[p] != stamp_) {
          mark_[p] = stamp_;
          queue.push_back(p);
        }
      }
    }
    return stamp_;
  }
  bool marked(std::size_t t, std::uint32_t stamp) const { return mark_[t] == stamp; }

 private:
  const std::vector<Txn>& txns_;
  std::vector<std::uint32_t> mark_;
  std::uint32_t stamp_ = 0;
};

// The version of the transactions marked in `closure` (and in `other`'s
// last walk, when given).
VersionVector vv_of_marked(const std::vector<Txn>& txns, const Closure& closure,
                           std::uint32_t stamp, const Closure* other = nullptr,
                           std::uint32_t other_stamp = 0) {
  VersionVector vv;
  for (std::size_t t = 0; t < txns.size(); ++t) {
    // With `other` given, a transaction counts when both walks reached it, so the result is the
    // version of the intersection.
    if (closure.marked(t, stamp) && (!other || other->marked(t, other_stamp))) {
      const Counter end = txns[t].counter + static_cast<Counter>(txns[t].len);
      // Keeps the larger exclusive end, whatever the order of the list: runs 0..4 and 5..7 of one
      // agent have the ends 5 and 8 and give 8.
      vv.insert(txns[t].agent, std::max(vv.get_clamped(txns[t].agent), end));
    }
  }
  return vv;
}

// True when `a` includes nothing beyond `b`: {1: 5} against {1: 8, 2: 3} passes, {1: 9} fails. A
// peer found just in `b` cannot break this, so the loop goes over `a`.
bool vv_le(const VersionVector& a, const VersionVector& b) {
  for (const auto& [peer, end] : a) {
    if (end > b.get_clamped(peer)) {
      return false;
    }
  }
  return true;
}

void run(const char* path) {
  const auto trace = tarnwick::json::parse_strict(read_gzip(path));
  // A bad trace ends the whole process, so traces later in the list are not run.
  if (!trace) {
    std::fprintf(stderr, "bad trace %s: %s\n", path, trace.error().c_str());
    std::exit(1);
  }
  // Untimed: the transactions as changes.
  std::vector<Txn> txns;
  // Next free counter per agent, indexed by the agent number itself, which also serves as the peer
  // id.
  std::vector<Counter> agent_end;
  for (const auto& txn : (*trace)["txns"]) {
    Txn t;
    t.agent = static_cast<std::uint64_t>(txn["agent"].get<std::int64_t>());
    std::uint32_t atoms = 0;
    for (const auto& patch : txn["patches"]) {
      const std::string inserted = patch[2].get<std::string>();
      // Deleted and inserted characters both take ids: deleting 2 and inserting "abc" adds 5.
      atoms += static_cast<std::uint32_t>(patch[1].get<std::int64_t>() + unicode_len(inserted));
    }
    // A transaction without edits still gets one id; with length 0 it would share its counter with
    // the agent's next transaction.
    t.len = std::max<std::uint32_t>(1, atoms);
    if (agent_end.size() <= t.agent) {
      agent_end.resize(t.agent + 1, 0);
    }
    t.counter = agent_end[t.agent];
    agent_end[t.agent] += static_cast<Counter>(t.len);
    for (const auto& parent : txn["parents"]) {
      const auto p = static_cast<std::size_t>(parent.get<std::int64_t>());
      t.parents.push_back(p);
      // The first Lamport value after all parents: parents at 4 with length 3 and at 6 with length
      // 2 give max(7, 8) = 8. Without parents it stays 0.
      t.lamport = std::max(t.lamport, txns[p].lamport + txns[p].len);
    }
    txns.push_back(std::move(t));
  }
  std::size_t max_len = 1;
  for (const Txn& t : txns) {
    max_len = std::max<std::size_t>(max_len, t.len);
  }
  SharedArena arena;
  const auto text = arena.register_container(
      dorv::common::ContainerID::new_root("text", dorv::common::ContainerType::text()));
  // One buffer as long as the longest transaction, from which each change below takes a slice of
  // its own length.
  const auto buffer =
      dorv::bytes::BytesSlice::from_bytes(dorv::bytes::view_of(std::string(max_len, 'x')));
  std::vector<Change> changes;
  changes.reserve(txns.size());
  for (const Txn& t : txns) {
    Change c;
    c.id = {t.agent, t.counter};
    c.lamport = t.lamport;
    std::vector<ID> deps;
    for (const std::size_t p : t.parents) {
      deps.push_back(txns[p].last());
    }
    c.deps = Frontiers::from_ids(deps);
    // A single insertion at position 0 stands for all the edits of the transaction, deletions too:
    // the graph is measured on ids, lengths and dependencies, not on text.
    c.ops.push(
        Op(t.counter, text, InnerListOp(list_op::InsertText{buffer.slice(0, t.len), 0, t.len, 0})));
    changes.push_back(std::move(c));
  }
  std::printf("%s: %zu transactions, %zu agents\n", path, txns.size(), agent_end.size());

  auto interval = std::make_shared<std::atomic<std::int64_t>>(0);
  AppDag dag(ChangeStore::new_mem(arena, interval));
  auto t0 = Clock::now();
  // Trace order puts parents before children, so the dependencies of a change are in the graph
  // when it is added.
  for (const Change& c : changes) {
    dag.handle_new_change(c, false);
  }
  const auto build = Clock::now() - t0;
  std::printf("  build: %.3f µs per change, %zu nodes\n", us_per(build, changes.size()),
              dag.loaded_nodes().size());

  // A full causal iteration from the empty version, beside a topological
  // sort of the transactions (Kahn's, breadth first).
  CausalTarget target;
  for (const auto& [peer, end] : dag.vv()) {
    target.emplace(peer, dorv::common::CounterSpan{0, end});
  }
  // The clock starts before the iterator is made, so its setup counts too.
  t0 = Clock::now();
  DagCausalIter iter(dag, {}, target);
  std::size_t pieces = 0;
  std::uint64_t atoms = 0;
  while (auto piece = iter.next()) {
    ++pieces;
    atoms += static_cast<std::uint64_t>(piece->end - piece->first);
  }
  const auto iterate = Clock::now() - t0;
  // Counting the parents and building the child lists belong to the sort's time as well.
  t0 = Clock::now();
  std::vector<std::size_t> waiting(txns.size());
  std::vector<std::vector<std::size_t>> children(txns.size());
  for (std::size_t t = 0; t < txns.size(); ++t) {
    waiting[t] = txns[t].parents.size();
    for (const std::size_t p : txns[t].parents) {
      children[p].push_back(t);
    }
  }
  std::deque<std::size_t> ready;
  for (std::size_t t = 0; t < txns.size(); ++t) {
    if (waiting[t] == 0) {
      ready.push_back(t);
    }
  }
  std::size_t sorted = 0;
  while (!ready.empty()) {
    const std::size_t t = ready.front();
    ready.pop_front();
    ++sorted;
    for (const std::size_t c : children[t]) {
      // A transaction is queued when its last parent has been taken out: with two parents
      // `waiting` goes 2, 1, 0. Parents come earlier in the list, so there is no cycle and
      // `sorted` reaches the number of transactions.
      if (--waiting[c] == 0) {
        ready.push_back(c);
      }
    }
  }
  const auto kahn = Clock::now() - t0;
  std::printf(
      "  causal iteration: %zu pieces, %llu operations, %.1f µs whole; topological sort of the "
      "%zu transactions %.1f µs whole; ratio %.2f\n",
      pieces, static_cast<unsigned long long>(atoms), us_per(iterate, 1), sorted, us_per(kahn, 1),
      us_per(kahn, 1) / us_per(iterate, 1));

  // The version vector of every transaction.
  t0 = Clock::now();
  // The answers are kept so that the sampled ones can be compared with the closure's after the
  // clock has stopped.
  std::vector<VersionVector> vvs;
  vvs.reserve(txns.size());
  for (const Txn& t : txns) {
    vvs.push_back(*dag.frontiers_to_vv(Frontiers(t.last())));
  }
  const auto dag_vv = Clock::now() - t0;
  Closure closure(txns);
  // The fixed seed gives the same picks and pairs for the same trace in each run.
  std::mt19937 rng(41);
  const std::size_t sample = std::min<std::size_t>(txns.size(), 2000);
  std::vector<std::size_t> picks(sample);
  for (auto& p : picks) {
    p = rng() % txns.size();
  }
  std::size_t wrong = 0;
  t0 = Clock::now();
  for (const std::size_t p : picks) {
    // The walk is an argument, so it is finished before vv_of_marked reads the marks. A mismatch
    // adds 1.
    wrong += !(vv_of_marked(txns, closure, closure.walk(p)) == vvs[p]);
  }
  const auto brute_vv = Clock::now() - t0;
  std::printf(
      "  frontiers_to_vv: %.3f µs per transaction (all %zu); closure %.1f µs per transaction "
      "(%zu sampled); ratio %.1f; %zu differ\n",
      us_per(dag_vv, txns.size()), txns.size(), us_per(brute_vv, sample), sample,
      us_per(brute_vv, sample) / us_per(dag_vv, txns.size()), wrong);

  // The common ancestor of random pairs.
  const std::size_t pairs = 10'000;
  std::vector<std::pair<std::size_t, std::size_t>> pair_list(pairs);
  for (auto& [a, b] : pair_list) {
    a = rng() % txns.size();
    b = rng() % txns.size();
  }
  std::vector<Frontiers> answers;
  answers.reserve(pairs);
  t0 = Clock::now();
  for (const auto& [a, b] : pair_list) {
    answers.push_back(
        find_common_ancestor(dag, Frontiers(txns[a].last()), Frontiers(txns[b].last())).first);
  }
  const auto dag_ca = Clock::now() - t0;
  const std::size_t brute_pairs = 1000;
  std::size_t not_common = 0;
  std::size_t greatest = 0;
  // A second closure is needed because both sets of marks are read together; a second walk on the
  // first object would overwrite the marks of `a`.
  Closure closure_b(txns);
  t0 = Clock::now();
  for (std::size_t i = 0; i < brute_pairs; ++i) {
    const auto& [a, b] = pair_list[i];
    const std::uint32_t in_a = closure.walk(a);
    const std::uint32_t in_b = closure_b.walk(b);
    const VersionVector common = vv_of_marked(txns, closure, in_a, &closure_b, in_b);
    const VersionVector answer = *dag.frontiers_to_vv(answers[i]);
    // An answer may be common without being the greatest: with {1: 5} in common, the answer {1: 3}
    // adds to neither count, {1: 6} adds to `not_common`, and {1: 5} adds to `greatest`.
    not_common += !vv_le(answer, common);
    greatest += answer == common;
  }
  const auto brute_ca = Clock::now() - t0;
  std::printf(
      "  common ancestor: %.3f µs per pair (%zu pairs); closure %.1f µs per pair (%zu sampled); "
      "ratio %.2f; %zu not common, %zu of %zu the greatest\n",
      us_per(dag_ca, pairs), pairs, us_per(brute_ca, brute_pairs), brute_pairs,
      us_per(brute_ca, brute_pairs) / us_per(dag_ca, pairs), not_common, greatest, brute_pairs);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      run(argv[i]);
    }
    return 0;
  }
  run("/work/shared/bench-data/editing-traces/concurrent-clownschool.json.gz");
  run("/work/shared/bench-data/editing-traces/concurrent-friendsforever.json.gz");
}
