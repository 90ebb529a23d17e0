// The shared task runtime: a fixed set of workers (one per core) for short
// tasks, and an elastic pool of at most 512 threads for tasks that block
// (dialogs, network, Git, the secret store). Neither pool ever waits for the
// other, so a short task never queues behind a blocked one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick::tasks {

class TaskPool {
 public:
  using Task = std::move_only_function<void()>;

  static constexpr std::size_t kMaxBlockingThreads = 512;

  // `workers` 0 means one per core.
  explicit TaskPool(std::size_t workers = 0, std::size_t max_blocking = kMaxBlockingThreads);
  // Finishes every task already started or queued, then joins all threads.
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(Task task);
  void spawn_blocking(Task task);

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Task> tasks;
    bool stopping = false;
  };

  void run_worker();
  void run_blocking_thread();

  Queue work_;
  std::vector<std::thread> workers_;

  Queue blocking_;
  std::size_t max_blocking_;
  std::size_t blocking_threads_ = 0;  // guarded by blocking_.mutex
  std::size_t blocking_idle_ = 0;     // guarded by blocking_.mutex
  std::condition_variable blocking_exited_;
};

}  // namespace tarnwick::tasks
