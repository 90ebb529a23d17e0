// Worker threads take tasks from one queue. Blocking threads are started on
// demand up to the limit and retire after a while without work.
#include "tarnwick/tasks/task_pool.h"

#include <chrono>

namespace tarnwick::tasks {
namespace {
// Runs two separate queues, each with its own mutex and condition variable. Workers are fixed in
// number and live until the destructor joins them. Blocking threads are detached, so a count under
// the queue's mutex stands in for joining them. Both kinds leave on stopping only once their queue
// is empty.
constexpr auto kBlockingKeepAlive = std::chrono::seconds(10);
}

TaskPool::TaskPool(std::size_t workers, std::size_t max_blocking)
    : max_blocking_(max_blocking == 0 ? 1 : max_blocking) {
  if (workers == 0)
    workers = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i)
    workers_.emplace_back([this] { run_worker(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(work_.mutex);
    work_.stopping = true;
  }
  work_.ready.notify_all();
  for (auto& worker : workers_)
    worker.join();

  // The workers are joined first, so a short task still draining can hand work to the blocking
  // threads, which are not stopping yet.
  std::unique_lock lock(blocking_.mutex);
  blocking_.stopping = true;
  blocking_.ready.notify_all();
  blocking_exited_.wait(lock, [this] { return blocking_threads_ == 0; });
}

void TaskPool::spawn(Task task) {
  {
    std::lock_guard lock(work_.mutex);
    work_.tasks.push_back(std::move(task));
  }
  work_.ready.notify_one();
}

void TaskPool::spawn_blocking(Task task) {
  std::lock_guard lock(blocking_.mutex);
  blocking_.tasks.push_back(std::move(task));
  // An idle thread counts as idle until it retakes the mutex. With one idle thread, a first task
  // just wakes it; a second arriving before it runs sees 1 idle against 2 queued and starts a
  // thread.
  if (blocking_idle_ >= blocking_.tasks.size() || blocking_threads_ >= max_blocking_) {
    blocking_.ready.notify_one();
    return;
  }
  ++blocking_threads_;
  std::thread([this] { run_blocking_thread(); }).detach();
}

void TaskPool::run_worker() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(work_.mutex);
      work_.ready.wait(lock, [this] { return work_.stopping || !work_.tasks.empty(); });
      if (work_.tasks.empty())
        return;
      task = std::move(work_.tasks.front());
      work_.tasks.pop_front();
    }
    task();
  }
}

void TaskPool::run_blocking_thread() {
  std::unique_lock lock(blocking_.mutex);
  for (;;) {
    if (blocking_.tasks.empty()) {
      if (blocking_.stopping)
        break;
      ++blocking_idle_;
      // False means the time ran out with the predicate still false, so a task queued right at the
      // deadline is taken.
      const bool woke = blocking_.ready.wait_for(lock, kBlockingKeepAlive, [this] {
        return blocking_.stopping || !blocking_.tasks.empty();
      });
      --blocking_idle_;
      if (!woke)
        break;
      continue;
    }
    Task task = std::move(blocking_.tasks.front());
    blocking_.tasks.pop_front();
    lock.unlock();
    task();
    // Destroys the task's captures while the mutex is free; a capture whose destructor calls
    // spawn_blocking would otherwise deadlock.
    task = nullptr;
    lock.lock();
  }
  --blocking_threads_;
  // Notify while holding the lock: the pool may be destroyed as soon as the
  // destructor sees the count reach zero.
  blocking_exited_.notify_all();
}

}  // namespace tarnwick::tasks
