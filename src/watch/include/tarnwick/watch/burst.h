// Burst: the outside changes of one watched vault collected until the vault
// has been quiet for a while, and the clock the quiet period is measured on.
//
// The watcher's handler adds the paths of each accepted change; the first
// change of a burst asks for one quiet-period thread, which sleeps, checks
// whether the quiet period has passed since the latest change, and then takes
// all paths out (sorted by their bytes) and sends them as one event.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::watch {

// The monotonic clock and sleeping, replaceable in tests.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The real monotonic clock.
std::shared_ptr<Clock> steady_clock();

class Burst {
 public:
  explicit Burst(Clock::TimePoint now) : last_(now) {}

  // Adds changed vault-relative paths (at least one) seen at `now`. True when
  // no quiet-period thread waits for this burst yet: the caller starts one.
  bool add(const std::vector<std::string>& paths, Clock::TimePoint now);

  // When `quiet` has passed since the latest change: every path, sorted by
  // bytes, leaving the burst idle. Nothing otherwise.
  std::optional<std::vector<std::string>> take_if_quiet(Clock::TimePoint now,
                                                        std::chrono::milliseconds quiet);

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;  // std::string orders by bytes
  Clock::TimePoint last_;
  bool scheduled_ = false;
};

// The quiet-period loop of one burst: sleeps `quiet` at a time until `quiet`
// has passed since the latest change, then sends the taken paths.
void wait_out_quiet_period(Clock& clock, Burst& burst, std::chrono::milliseconds quiet,
                           const std::function<void(std::vector<std::string>)>& send);

}  // namespace tarnwick::watch
