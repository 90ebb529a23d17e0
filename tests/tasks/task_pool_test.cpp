// The task pool's promises: every task runs before the pool is gone, the
// workers never wait behind blocked tasks, and each pool runs at most its
// number of tasks at once while the rest wait their turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "tarnwick/tasks/task_pool.h"

namespace tarnwick::tasks {
namespace {

using namespace std::chrono_literals;

// Tasks that hold on until the gate opens, counting how many run at once.
class Gate {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    ++running_;
    ++started_;
    most_at_once_ = std::max(most_at_once_, running_);
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --running_;
  }
  // True when `count` tasks have started within the time limit.
  bool wait_started(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return started_ >= count; });
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int most_at_once() {
    std::lock_guard lock(mutex_);
    return most_at_once_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  int started_ = 0;
  int most_at_once_ = 0;
  bool open_ = false;
};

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

// One task more than each pool's limit: the limit runs at once, the last one
// waits until a place is free, and then every task runs.
TEST(TaskPool, EachPoolRunsAtMostItsLimitWhileOneMoreWaits) {
  struct Case {
    const char* pool;
    int limit;
    bool blocking;
  };
  for (const Case c : {Case{"workers", 3, false}, Case{"blocking", 16, true}}) {
    SCOPED_TRACE(c.pool);
    Gate gate;
    {
      TaskPool pool(c.blocking ? 1 : c.limit, c.blocking ? c.limit : 1);
      // Opens the gate before the pool waits for its tasks, also after a
      // failed assertion.
      struct OpenOnExit {
        Gate& gate;
        ~OpenOnExit() { gate.open(); }
      } open_on_exit{gate};
      for (int i = 0; i < c.limit + 1; ++i) {
        if (c.blocking)
          pool.spawn_blocking([&gate] { gate.enter(); });
        else
          pool.spawn([&gate] { gate.enter(); });
      }
      ASSERT_TRUE(gate.wait_started(c.limit));
      // The limit's tasks all hold on, so the last one cannot have a place.
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(gate.started(), c.limit);
      gate.open();
      EXPECT_TRUE(gate.wait_started(c.limit + 1));
    }
    EXPECT_EQ(gate.started(), c.limit + 1);
    EXPECT_EQ(gate.most_at_once(), c.limit);
  }
}

}  // namespace
}  // namespace tarnwick::tasks
