// The guard's entry points: each takes the lock once for the bookkeeping,
// then sends events, starts timers and applies resolutions without it.
#include "tarnwick/exit_guard/exit_guard.h"

#include <thread>

namespace tarnwick::exit_guard {

// Holds back closes and quits until the windows concerned have answered. A request opens a round
// in the shared bookkeeping, and ask sends the flush event and starts the acknowledgement timer.
// Answers, destroyed windows, lost pages and the deadline feed the same rounds, and whichever
// yields a Resolution has apply carry it out on the App. Rounds and the App pointer live in
// Shared, apart from the guard, because a timer can outlast it.
json::Json flush_request(std::uint64_t token, Reason reason) {
  json::Json payload = json::Json::object();
  payload["token"] = token;
  switch (reason) {
    case Reason::quit:
      payload["reason"] = "quit";
      break;
    case Reason::close:
      payload["reason"] = "close";
      break;
    case Reason::update:
      payload["reason"] = "update";
      break;
  }
  return payload;
}

ExitGuard::Timer ExitGuard::thread_timer() {
  return [](std::chrono::milliseconds delay, std::function<void()> fire) {
    std::thread([delay, fire = std::move(fire)] {
      std::this_thread::sleep_for(delay);
      fire();
    }).detach();
  };
}

ExitGuard::ExitGuard(platform::App& app, Timer timer)
    : shared_(std::make_shared<Shared>()), timer_(std::move(timer)) {
  shared_->app = &app;
}

// A timer callback may still hold Shared at this point; once the pointer is null, apply returns
// without touching the App.
ExitGuard::~ExitGuard() {
  std::lock_guard lock(shared_->mutex);
  shared_->app = nullptr;
}

// Static, because the timer callback has only Shared and cannot rely on the guard still existing.
void ExitGuard::apply(Shared& shared, const Resolution& resolution) {
  platform::App* app = nullptr;
  {
    // The lock covers only the pointer read. The mutex is not recursive, so an App call that led
    // back into on_window_destroyed would deadlock if it were still held.
    std::lock_guard lock(shared.mutex);
    app = shared.app;
  }
  if (app == nullptr)
    return;
  // A terminate request is answered either way, but a close that may not proceed needs no action:
  // it was vetoed at the outset and the window is still open.
  if (const auto* terminate = std::get_if<Terminate>(&resolution)) {
    app->reply_to_terminate(terminate->proceed);
  } else if (const auto& close = std::get<Close>(resolution); close.proceed) {
    app->destroy_window(close.label);
  }
}

void ExitGuard::ask(std::uint64_t token, const std::vector<std::string>& labels, Reason reason) {
  platform::App* app = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    app = shared_->app;
  }
  if (app != nullptr) {
    const auto payload = flush_request(token, reason);
    // A window that cannot be reached stays silent and is dropped at the deadline.
    for (const auto& label : labels)
      app->emit_to(label, "exit-guard:flush", payload);
  }
  // The weak pointer keeps a pending timer from prolonging the life of Shared. Nothing cancels the
  // timer, so it fires even after the windows have answered, and the token tells ack_deadline
  // which round it was started for.
  timer_(kAckDeadline, [weak = std::weak_ptr<Shared>(shared_), token] {
    auto shared = weak.lock();
    if (!shared)
      return;
    std::optional<Resolution> resolution;
    {
      std::lock_guard lock(shared->mutex);
      resolution = shared->rounds.ack_deadline(token);
    }
    if (resolution)
      apply(*shared, *resolution);
  });
}

void ExitGuard::on_close_request(const std::string& label) {
  std::optional<std::uint64_t> token;
  {
    std::lock_guard lock(shared_->mutex);
    token = shared_->rounds.begin_close(label);
  }
  // Without a token no event is sent and no timer starts.
  if (token)
    ask(*token, {label}, Reason::close);
}

TerminateAnswer ExitGuard::on_terminate_request(Reason reason) {
  platform::App* app = nullptr;
  {
    std::lock_guard lock(shared_->mutex);
    app = shared_->app;
  }
  if (app == nullptr)
    return TerminateAnswer::now;
  // Asked for between the two locked sections, so the App is not called with the mutex held.
  const auto labels = app->window_labels();
  Begin begin;
  {
    std::lock_guard lock(shared_->mutex);
    begin = shared_->rounds.begin_quit(labels);
  }
  if (std::holds_alternative<Now>(begin))
    return TerminateAnswer::now;
  // Answering cancel rather than later means this request gets no reply of its own and sends no
  // second flush event.
  if (std::holds_alternative<Running>(begin))
    return TerminateAnswer::cancel;
  const auto& asked = std::get<Ask>(begin);
  ask(asked.token, asked.labels, reason);
  return TerminateAnswer::later;
}

// Only records the acknowledgement; unlike done, it never produces a resolution to apply.
void ExitGuard::ack(const std::string& label, std::uint64_t token) {
  std::lock_guard lock(shared_->mutex);
  shared_->rounds.ack(label, token);
}

void ExitGuard::done(const std::string& label, std::uint64_t token, bool proceed) {
  std::optional<Resolution> resolution;
  {
    std::lock_guard lock(shared_->mutex);
    resolution = shared_->rounds.done(label, token, proceed);
  }
  if (resolution)
    apply(*shared_, *resolution);
}

void ExitGuard::on_window_destroyed(const std::string& label) {
  std::optional<Resolution> resolution;
  {
    std::lock_guard lock(shared_->mutex);
    resolution = shared_->rounds.window_destroyed(label);
  }
  if (resolution)
    apply(*shared_, *resolution);
}

// One lost page can settle several rounds, so this takes a list and applies it in order after
// unlocking, as apply locks the mutex itself.
void ExitGuard::on_page_lost(const std::string& label) {
  std::vector<Resolution> resolutions;
  {
    std::lock_guard lock(shared_->mutex);
    resolutions = shared_->rounds.page_lost(label);
  }
  for (const auto& resolution : resolutions)
    apply(*shared_, resolution);
}

Rounds ExitGuard::snapshot() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->rounds;
}

}  // namespace tarnwick::exit_guard
