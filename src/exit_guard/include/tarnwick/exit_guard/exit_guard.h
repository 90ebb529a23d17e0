// The quit guard: no window closes and the application does not quit before
// the front end in each window concerned has flushed what it holds. Close
// requests are vetoed and terminate requests deferred; the windows are asked
// with the event "exit-guard:flush" and answer with "exit_guard_ack" and
// "exit_guard_done". A window that does not acknowledge within 2 seconds is
// no longer waited for.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tarnwick/exit_guard/rounds.h"
#include "tarnwick/json/json.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::exit_guard {

inline constexpr auto kAckDeadline = std::chrono::seconds(2);

// {"token": …, "reason": "quit"|"close"|"update"}, compact, in that order.
json::Json flush_request(std::uint64_t token, Reason reason);

// How the window shell answers a terminate request.
enum class TerminateAnswer { now, cancel, later };

class ExitGuard {
 public:
  static constexpr std::string_view state_name = "ExitGuard";

  // Runs `fire` once after `delay` (on any thread).
  using Timer = std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;
  // The default timer: a detached thread that sleeps.
  static Timer thread_timer();

  explicit ExitGuard(platform::App& app, Timer timer = thread_timer());
  // Timers still running after the guard is gone do nothing.
  ~ExitGuard();

  ExitGuard(const ExitGuard&) = delete;
  ExitGuard& operator=(const ExitGuard&) = delete;

  // A close request on `label` (main thread). The close is always vetoed by
  // the caller; the window is destroyed later through `App::destroy_window`.
  void on_close_request(const std::string& label);
  // A terminate request (main thread), `update` for a restart. On `later` the
  // answer comes through `App::reply_to_terminate`.
  TerminateAnswer on_terminate_request(Reason reason = Reason::quit);

  void ack(const std::string& label, std::uint64_t token);
  void done(const std::string& label, std::uint64_t token, bool proceed);

  // A window destroyed, or its page crashed or reloaded: it holds nothing open.
  void on_window_destroyed(const std::string& label);
  void on_page_lost(const std::string& label);

  // A copy of the bookkeeping, for tests and diagnostics.
  Rounds snapshot() const;

 private:
  struct Shared {
    std::mutex mutex;
    Rounds rounds;
    platform::App* app;  // null once the guard is gone
  };

  void ask(std::uint64_t token, const std::vector<std::string>& labels, Reason reason);
  static void apply(Shared& shared, const Resolution& resolution);

  std::shared_ptr<Shared> shared_;
  Timer timer_;
};

}  // namespace tarnwick::exit_guard
