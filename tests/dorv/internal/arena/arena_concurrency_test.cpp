// The shared arena used from several threads at once (run under
// ThreadSanitizer by scripts/tsan-tests): one handle per id whatever the
// order, a resolver that calls back into the arena, appends side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "arena_ids.h"
#include "dorv/internal/arena/shared_arena.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;

// Runs kThreads threads against one SharedArena and checks what must hold however their calls
// interleave. Each test lets its threads go through a barrier, so that the calls overlap instead
// of running one thread after another. The threads check their own results as they go. What
// concerns the whole arena, such as distinct slots and totals, is checked after the joins.
constexpr int kThreads = 8;

// Each round adds 23 ids, which makes 920. The "nested" map is left out of the list although
// "leaf" lies in it, so the arena meets it as a parent while registering "leaf".
std::vector<ContainerID> many_ids() {
  std::vector<ContainerID> ids;
  for (int i = 0; i < 40; ++i) {
    const ContainerID map = testing::root("root" + std::to_string(i));
    ids.push_back(map);
    ids.push_back(testing::mergeable(map, "child", ContainerType::text()));
    ids.push_back(testing::mergeable(testing::mergeable(map, "nested"), "leaf"));
    for (int c = 0; c < 20; ++c) {
      ids.push_back(testing::normal(static_cast<common::PeerID>(i), c, ContainerType::list()));
    }
  }
  return ids;
}

TEST(DorvSharedArenaThreads, OneHandlePerIdWhateverTheOrder) {
  SharedArena arena;
  const std::vector<ContainerID> ids = many_ids();
  // Sized before the threads start; each thread fills the map at its own index, so the maps need
  // no lock.
  std::vector<std::unordered_map<ContainerID, ContainerIdx, common::ContainerIDHash>> seen(
      kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<ContainerID> order = ids;
      // Seeding with the thread number gives each thread a different order that is the same on
      // every run.
      std::shuffle(order.begin(), order.end(), std::mt19937(t));
      start.arrive_and_wait();
      for (const ContainerID& id : order) {
        const ContainerIdx idx = arena.register_container(id);
        seen[t].emplace(id, idx);
        EXPECT_EQ(arena.id_to_idx(id), idx);
        EXPECT_EQ(arena.get_container_id(idx), id);
        // Mergeable ids count as roots here, and their parents lead up to a named root, so a depth
        // is known at once. Normal ids have neither a link nor a resolver in this test.
        if (id.is_root()) {
          EXPECT_TRUE(arena.get_depth(idx).has_value());
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const std::size_t distinct =
      arena.with_containers([](const ArenaContainers& table) { return table.size(); });
  // 920 listed ids and the 40 "nested" maps make 960 containers.
  EXPECT_EQ(distinct, seen[0].size() + 40) << "each nested child brought one parent of its own";
  for (int t = 1; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
  }
  // Equal maps would not show two ids sharing a slot, since handles of different types differ even
  // then. Sorting puts equal slots side by side for adjacent_find.
  std::vector<std::uint32_t> slots;
  for (const auto& [id, idx] : seen[0]) {
    slots.push_back(idx.slot());
  }
  std::sort(slots.begin(), slots.end());
  EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end()) << "no slot twice";
}

// Each text container's parent is known only to the resolver, which looks
// into the arena and registers there while it answers.
TEST(DorvSharedArenaThreads, AResolverThatCallsBackDoesNotDeadlock) {
  SharedArena arena;
  const ContainerID doc = testing::root("doc");
  arena.set_parent_resolver([&](const ContainerID& id) -> std::optional<ContainerID> {
    const auto* n = id.as_normal();
    if (!n) {
      return std::nullopt;
    }
    // This needs the container table, so it would hang if the arena held a plain lock while
    // asking. The remainder keeps the extra roots to four, asked0 to asked3.
    arena.register_container(testing::root("asked" + std::to_string(n->counter % 4)));
    EXPECT_TRUE(arena.id_to_idx(id).has_value());
    // Counter 7 answers the map at counter 6, which is another id than the text at counter 6. That
    // map's counter is even, so it answers doc: depths 1, 2 and 3 from doc down to the text.
    if (n->counter % 2 == 1) {
      return testing::normal(n->peer, n->counter - 1);
    }
    return doc;
  });
  std::vector<ContainerIdx> texts;
  for (int c = 0; c < 200; ++c) {
    texts.push_back(arena.register_container(testing::normal(3, c, ContainerType::text())));
  }
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Starting at t and wrapping round, each thread visits all 200 texts once, while
      // neighbouring threads work on nearly the same ones.
      for (std::size_t i = t; i < texts.size() + t; ++i) {
        const ContainerIdx idx = texts[i % texts.size()];
        const bool odd = (i % texts.size()) % 2 == 1;
        // The other threads go straight to get_parent, so depth walks and the recording of links
        // run against each other.
        if (t % 2 == 0) {
          EXPECT_EQ(arena.get_depth(idx), odd ? 3 : 2);
        }
        const auto parent = arena.get_parent(idx);
        ASSERT_TRUE(parent.has_value());
        EXPECT_EQ(
            arena.get_container_id(*parent),
            odd ? testing::normal(3, static_cast<common::Counter>(i % texts.size()) - 1) : doc);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

TEST(DorvSharedArenaThreads, AppendsSideBySide) {
  SharedArena arena;
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  constexpr int kRounds = 300;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The lengths run from 1 to 141 and each thread has its own letter, so bytes mixed in from
      // another thread would show.
      const std::string text(1 + t * 20, static_cast<char>('a' + t));
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        const AllocatedStr stored = arena.alloc_str_with_slice(text);
        EXPECT_EQ(stored.bytes.as_str(), text);
        EXPECT_EQ(arena.slice_by_unicode(stored.unicode).as_str(), text);
        const auto range =
            arena.alloc_values(std::vector<DorvValue>{DorvValue(t), DorvValue(round)});
        EXPECT_EQ(arena.get_values(range),
                  (std::vector<DorvValue>{DorvValue(t), DorvValue(round)}));
        // Checkpoints are taken amid the appends but not rolled back to, since that would drop
        // what other threads have stored.
        if (round % 50 == 0) {
          EXPECT_FALSE(arena.can_import_snapshot());
          arena.checkpoint_for_rollback();
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::size_t bytes = 0;
  for (int t = 0; t < kThreads; ++t) {
    // The lengths add up to 568, so 300 rounds store 170400 bytes.
    bytes += (1 + t * 20) * kRounds;
  }
  const ArenaCheckpoint totals = arena.checkpoint_for_rollback();
  EXPECT_EQ(totals.strings.bytes, bytes);
  EXPECT_EQ(totals.values, 2u * kThreads * kRounds);
}

}  // namespace
}  // namespace dorv::internal
