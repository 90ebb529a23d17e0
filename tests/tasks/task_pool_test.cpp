#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

#include "tarnwick/tasks/task_pool.h"

namespace tarnwick::tasks {
namespace {

TEST(TaskPool, RunsEveryTaskBeforeItIsDestroyed) {
  std::atomic<int> count = 0;
  {
    TaskPool pool(2, 4);
    for (int i = 0; i < 1000; ++i)
      pool.spawn([&] { ++count; });
    for (int i = 0; i < 100; ++i)
      pool.spawn_blocking([&] { ++count; });
  }
  EXPECT_EQ(count, 1100);
}

TEST(TaskPool, WorkersNeverWaitBehindBlockedTasks) {
  TaskPool pool(1, 8);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 8; ++i)
    pool.spawn_blocking([released] { released.wait(); });
  std::promise<void> ran;
  pool.spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
}

TEST(TaskPool, BlockingTasksRunConcurrentlyUpToTheLimit) {
  TaskPool pool(1, 16);
  std::latch all_started(16);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 16; ++i)
    pool.spawn_blocking([&, released] {
      all_started.count_down();
      released.wait();
    });
  // Sixteen tasks that each wait for the others can only finish if all run at once.
  std::thread watchdog([&] { all_started.wait(); });
  watchdog.join();
  release.set_value();
}

}  // namespace
}  // namespace tarnwick::tasks
