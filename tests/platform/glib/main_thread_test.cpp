// Tasks handed to the main thread run there, however the loop is iterated.
#include "tarnwick/platform/glib/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarnwick::platform::glib {
namespace {

// Iterates the default context one step at a time, as an application's loop
// does (releasing the context between steps), until `expected` tasks ran.
void iterate_until(const std::atomic<int>& ran, int expected) {
  while (ran.load() < expected)
    g_main_context_iteration(nullptr, TRUE);
}

TEST(MainThread, TasksFromOtherThreadsRunOnTheMainThreadOnly) {
  const MainThread main;
  const std::thread::id main_id = std::this_thread::get_id();
  constexpr int threads = 4;
  constexpr int each = 5000;
  std::atomic<int> ran = 0;
  std::atomic<int> off_main = 0;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i = 0; i < each; ++i)
        main.run([&] {
          if (std::this_thread::get_id() != main_id)
            ++off_main;
          ++ran;
        });
    });
  iterate_until(ran, threads * each);
  for (std::thread& thread : pool)
    thread.join();
  EXPECT_EQ(ran.load(), threads * each);
  EXPECT_EQ(off_main.load(), 0);
}

TEST(MainThread, ATaskGivenOnTheMainThreadRunsAtOnce) {
  const MainThread main;
  bool ran = false;
  main.run([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(MainThread, RunFromLoopWaitsForTheLoopAlsoOnTheMainThread) {
  std::atomic<int> ran = 0;
  run_from_loop([&] { ++ran; });
  EXPECT_EQ(ran.load(), 0);
  iterate_until(ran, 1);
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace tarnwick::platform::glib
