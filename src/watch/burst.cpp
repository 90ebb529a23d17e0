// The debounce of one vault's outside changes.
#include "tarnwick/watch/burst.h"

#include <thread>

namespace tarnwick::watch {
namespace {

// Collects changed paths until none has arrived for the quiet period, then hands them over as one
// list. add reports whether a waiting thread is needed, and that thread runs
// wait_out_quiet_period, which polls take_if_quiet.
class SteadyClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

bool Burst::add(const std::vector<std::string>& paths, Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  paths_.insert(paths.begin(), paths.end());
  last_ = now;
  if (scheduled_)
    return false;
  scheduled_ = true;
  return true;
}

std::optional<std::vector<std::string>> Burst::take_if_quiet(Clock::TimePoint now,
                                                             std::chrono::milliseconds quiet) {
  std::lock_guard lock(mutex_);
  if (now - last_ < quiet)
    return std::nullopt;
  std::vector<std::string> taken(std::make_move_iterator(paths_.begin()),
                                 std::make_move_iterator(paths_.end()));
  paths_.clear();
  // Cleared under the same lock that empties the set, so the next add asks for a new thread and
  // its paths are not stranded.
  scheduled_ = false;
  return taken;
}

void wait_out_quiet_period(Clock& clock, Burst& burst, std::chrono::milliseconds quiet,
                           const std::function<void(std::vector<std::string>)>& send) {
  // With a quiet time of 400 ms and changes at 0 and 300, the check at 400 fails (100 passed) and
  // the one at 800 sends (500 passed).
  for (;;) {
    clock.sleep_for(quiet);
    if (auto taken = burst.take_if_quiet(clock.now(), quiet)) {
      send(std::move(*taken));
      return;
    }
  }
}

}  // namespace tarnwick::watch
