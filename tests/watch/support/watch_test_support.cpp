// The watcher tests' files, waiting and fault seam.
#include "watch_test_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

namespace tarnwick::watch::testing {

void write_file(const std::filesystem::path& path, const std::string& text) {
  // An output stream does not create folders, so they have to exist before the file is opened.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds returns at once, without a
  // sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

FaultyNotifySystem::FaultyNotifySystem(std::shared_ptr<Controls> controls)
    : real_(std::move(open_inotify().value())), controls_(std::move(controls)) {}

std::expected<int, int> FaultyNotifySystem::add_watch(const std::filesystem::path& folder) {
  // Zero fails with ENOSPC, the error inotify gives at its limit of watches; a negative budget is
  // not counted. With a budget of 2 the calls leave 1, then 0, and the third fails.
  int budget = controls_->watch_budget.load();
  if (budget == 0)
    return std::unexpected(ENOSPC);
  if (budget > 0)
    controls_->watch_budget = budget - 1;
  return real_->add_watch(folder);
}

void FaultyNotifySystem::remove_watch(int watch) {
  real_->remove_watch(watch);
}

std::expected<std::vector<RawEvent>, int> FaultyNotifySystem::wait(int timeout_ms) {
  // The request is cleared as it is read, so it gives one overflow. It is looked at only on entry:
  // a wait already blocking has to be woken first.
  if (controls_->overflow.exchange(false)) {
    // What the kernel would have dropped: everything queued until now.
    while (true) {
      auto drained = real_->wait(0);
      if (!drained || drained->empty())
        break;
    }
    // Losing ends only after the queue is drained, so changes made later are delivered again.
    controls_->losing = false;
    return std::vector<RawEvent>{RawEvent{-1, IN_Q_OVERFLOW, 0, {}}};
  }
  auto events = real_->wait(timeout_ms);
  // Checked after the wait, so events that arrived while it blocked are lost too.
  if (events && controls_->losing)
    events->clear();
  return events;
}

void FaultyNotifySystem::interrupt() {
  real_->interrupt();
}

std::expected<std::vector<ListedEntry>, int> FaultyNotifySystem::list(
    const std::filesystem::path& folder) {
  return real_->list(folder);
}

std::optional<EntryState> FaultyNotifySystem::status(const std::filesystem::path& path) {
  return real_->status(path);
}

}  // namespace tarnwick::watch::testing
