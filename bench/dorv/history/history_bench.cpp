// Change-history benchmark: the largest sequential editing trace as one
// single-op change per patch of one peer, inserted into the change store
// (local, merge interval 1000 s), then a million random lookups by id and by
// lamport. Beside each, its peer in the same run: a std::vector taking the
// same changes and a std::map answering the same lookups.
//
//   dorv_history_bench [trace.json.gz]
// (default: the shared automerge-paper trace).
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dorv/internal/oplog/change_store.h"
#include "trace_changes.h"

namespace {

using namespace dorv::internal;
using bench::kTracePeer;
using dorv::common::Counter;
using dorv::common::ID;

// The cast truncates to whole nanoseconds before the division, which is done in double, so
// averages below one nanosecond survive.
double ns_per(std::chrono::steady_clock::duration d, std::size_t n) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) /
         static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : bench::kDefaultTrace;
  // Untimed: the changes.
  SharedArena arena;
  const auto text = arena.register_container(
      dorv::common::ContainerID::new_root("text", dorv::common::ContainerType::text()));
  auto made = bench::trace_changes(path, arena, text);
  std::vector<Change>& changes = made.changes;
  const Counter counter = made.atoms;
  // Taken before the store loop moves the changes away, as is the copy on the next line, which
  // feeds the vector push and later the map.
  const std::size_t n = changes.size();
  std::vector<Change> copy = changes;

  auto interval = std::make_shared<std::atomic<std::int64_t>>(1000);
  ChangeStore store = ChangeStore::new_mem(arena, interval);
  auto t0 = std::chrono::steady_clock::now();
  for (auto& c : changes) {
    store.insert_change_inner(std::move(c), true, true, nullptr);
  }
  const auto insert_time = std::chrono::steady_clock::now() - t0;

  // Left without a reserve, so the push time includes the vector's own regrowth.
  std::vector<Change> plain;
  t0 = std::chrono::steady_clock::now();
  for (auto& c : copy) {
    plain.push_back(std::move(c));
  }
  const auto push_time = std::chrono::steady_clock::now() - t0;

  std::size_t blocks = store.block_count(), merged_changes = 0, ops = 0;
  // An untimed walk that counts what is left after merging, so the printed figures can be set
  // against the n changes that went in.
  store.visit_all_changes([&](const Change& c) {
    ++merged_changes;
    ops += c.ops.size();
  });

  constexpr std::size_t kLookups = 1'000'000;
  std::mt19937 rng(40);
  std::vector<Counter> targets(kLookups);
  // Every target lies in [0, counter), the atoms the trace produced, so each lookup falls inside
  // some change. The modulo needs a trace with at least one atom. The seed is fixed, so runs on
  // the same trace ask for the same targets.
  for (auto& t : targets) {
    t = static_cast<Counter>(rng() % static_cast<std::uint32_t>(counter));
  }
  // Gathers something from every lookup and is printed at the end, which keeps the compiler from
  // dropping the loops.
  std::size_t sink = 0;
  t0 = std::chrono::steady_clock::now();
  for (const Counter t : targets) {
    sink += store.get_change(ID{kTracePeer, t})->change_index;
  }
  const auto get_time = std::chrono::steady_clock::now() - t0;
  t0 = std::chrono::steady_clock::now();
  for (const Counter t : targets) {
    // The counters serve as lamports unchanged, because trace_changes gives each change a lamport
    // equal to its first counter.
    sink += store.get_change_by_lamport_lte({kTracePeer, static_cast<dorv::common::Lamport>(t)})
                ->change_index;
  }
  const auto lamport_time = std::chrono::steady_clock::now() - t0;

  // Maps the first id of each change to its place in plain, so plain must not grow or move while
  // the map is in use. Building it is not timed.
  std::map<ID, const Change*> by_id;
  for (const auto& c : plain) {
    by_id.emplace(c.id, &c);
  }
  t0 = std::chrono::steady_clock::now();
  for (const Counter t : targets) {
    // The change holding t is the last one starting at or before it. With changes starting at 0, 5
    // and 9 and a target of 7, upper_bound finds 9 and prev steps back to 5. The first change
    // starts at 0, so there is an entry to step back to.
    sink +=
        static_cast<std::size_t>(std::prev(by_id.upper_bound(ID{kTracePeer, t}))->second->lamport);
  }
  const auto map_time = std::chrono::steady_clock::now() - t0;

  std::printf("trace: %s\n", path);
  std::printf("changes in: %zu (%d atoms); after merging: %zu blocks, %zu changes, %zu ops\n", n,
              counter, blocks, merged_changes, ops);
  std::printf("insert_change_inner:      %8.1f ns per change   std::vector push: %6.1f ns\n",
              ns_per(insert_time, n), ns_per(push_time, n));
  std::printf("get_change:               %8.1f ns per lookup   std::map lookup:  %6.1f ns\n",
              ns_per(get_time, kLookups), ns_per(map_time, kLookups));
  std::printf("get_change_by_lamport_lte:%8.1f ns per lookup\n", ns_per(lamport_time, kLookups));
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
