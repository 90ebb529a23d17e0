// The guard with its events, timers and commands, on the headless shell.
#include <gtest/gtest.h>

#include <thread>

#include "tarnwick/exit_guard/exit_guard.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::exit_guard {
namespace {

using json::Json;

// Timers that fire only when the test says so.
struct ManualTimers {
  // The callbacks wait here in the order in which the guard armed them.
  std::vector<std::function<void()>> pending;
  ExitGuard::Timer timer() {
    // The returned function captures this object, so it must outlive its use by the guard and stay
    // at the same address. It also checks that each timer is armed with the acknowledgement
    // deadline.
    return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
      EXPECT_EQ(delay, kAckDeadline);
      pending.push_back(std::move(fire));
    };
  }
  void fire_all() {
    // The list is moved out first, so a callback that arms another timer adds to pending without
    // disturbing the loop, and nothing fires twice.
    auto due = std::move(pending);
    for (auto& fire : due)
      fire();
  }
};

// The order of the members matters: guard_ is built from app_ and timers_, so both are declared
// before it and destroyed after it.
class Guard : public ::testing::Test {
 protected:
  testing::HeadlessApp app_{{}};
  ManualTimers timers_;
  ExitGuard guard_{app_, timers_.timer()};

  // Picks the flush events out of everything the application has emitted so far and gives each as
  // its target window, a space and the payload.
  std::vector<std::string> flushes() const {
    std::vector<std::string> out;
    for (const auto& event : app_.events())
      if (event.name == "exit-guard:flush")
        out.push_back(event.target + " " + json::dump(event.payload));
    return out;
  }
};

TEST_F(Guard, CloseAsksTheWindowOnceAndDestroysItOnYes) {
  guard_.on_close_request("main");
  // The second request falls into the round already open: no second event, token or timer.
  guard_.on_close_request("main");
  EXPECT_EQ(flushes(), std::vector<std::string>{R"(main {"token":1,"reason":"close"})"});
  EXPECT_EQ(timers_.pending.size(), 1u);
  guard_.ack("main", 1);
  // The acknowledgement came first, so the deadline must leave the window open until its answer
  // arrives.
  timers_.fire_all();
  EXPECT_EQ(app_.window_labels(), std::vector<std::string>{"main"});
  guard_.done("main", 1, true);
  EXPECT_TRUE(app_.window_labels().empty());
}

TEST_F(Guard, SilentWindowIsDestroyedAtTheDeadline) {
  app_.open_window("vault-1");
  guard_.on_close_request("vault-1");
  // No acknowledgement was sent, so the deadline counts as a yes. The untouched main window stays.
  timers_.fire_all();
  EXPECT_EQ(app_.window_labels(), std::vector<std::string>{"main"});
}

TEST_F(Guard, TerminateRequests) {
  // With no window left there is nobody to ask, and the application may end at once.
  app_.close_window("main");
  EXPECT_EQ(guard_.on_terminate_request(), TerminateAnswer::now);

  app_.open_window("main");
  app_.open_window("vault-1");
  EXPECT_EQ(guard_.on_terminate_request(), TerminateAnswer::later);
  // A second request during the round is cancelled and asks nobody again, so the count of flushes
  // stays at 2, one for each window.
  EXPECT_EQ(guard_.on_terminate_request(), TerminateAnswer::cancel);
  EXPECT_EQ(flushes().size(), 2u);
  guard_.ack("main", 1);
  timers_.fire_all();  // vault-1 silent: dropped
  // The main window acknowledged, so the round is still open after the silent one is dropped. Its
  // yes is then the last one needed.
  EXPECT_TRUE(app_.terminate_replies().empty());
  guard_.done("main", 1, true);
  EXPECT_EQ(app_.terminate_replies(), std::vector<bool>{true});
}

// A restart asks every window like a quit, with the reason "update"; a no
// keeps the application running.
TEST_F(Guard, RestartAsksEveryWindowWithTheUpdateReason) {
  app_.open_window("vault-1");
  EXPECT_EQ(guard_.on_terminate_request(Reason::update), TerminateAnswer::later);
  EXPECT_EQ(flushes(), (std::vector<std::string>{R"(main {"token":1,"reason":"update"})",
                                                 R"(vault-1 {"token":1,"reason":"update"})"}));
  guard_.ack("main", 1);
  guard_.ack("vault-1", 1);
  guard_.done("main", 1, true);
  // The yes from main alone leaves the round open; this no ends it, and the single reply is false.
  guard_.done("vault-1", 1, false);
  EXPECT_EQ(app_.terminate_replies(), std::vector<bool>{false});
}

TEST_F(Guard, TimersOutlivingTheGuardDoNothing) {
  // The application outlives the guard, so the late callback would have a window to destroy if it
  // still acted.
  auto app = std::make_unique<testing::HeadlessApp>(testing::HeadlessApp::Dirs{});
  ManualTimers timers;
  {
    ExitGuard guard(*app, timers.timer());
    guard.on_close_request("main");
  }
  timers.fire_all();
  EXPECT_EQ(app->window_labels(), std::vector<std::string>{"main"});
}

TEST(ExitGuardCommands, AcknowledgedLateAnswerKeepsTheWindowUntilDone) {
  auto started = testing::HeadlessShell::start({});
  ASSERT_TRUE(started);
  auto& shell = **started;
  shell.app().open_window("vault-1");
  // The shell owns this guard, so the pointer is good only while the shell lives.
  auto* guard = shell.states().get<ExitGuard>();
  ASSERT_NE(guard, nullptr);

  guard->on_close_request("vault-1");  // token 1
  guard->on_close_request("main");     // token 2, never acknowledged
  EXPECT_EQ(shell.invoke("exit_guard_ack", {{"token", 1}}, "vault-1").value, Json(nullptr));
  // The shell runs on real timers here, so the test waits out the deadline with half a second to
  // spare.
  std::this_thread::sleep_for(kAckDeadline + std::chrono::milliseconds(500));
  auto labels = shell.app().window_labels();
  EXPECT_EQ(labels, std::vector<std::string>{"vault-1"});  // main dropped, vault-1 waited for
  // A stale or foreign answer changes nothing and still replies null.
  EXPECT_EQ(shell.invoke("exit_guard_done", {{"token", 1}, {"proceed", true}}, "main").value,
            Json(nullptr));
  // Token 1 belongs to vault-1, so the yes sent from main must not close it.
  EXPECT_EQ(shell.app().window_labels(), std::vector<std::string>{"vault-1"});
  EXPECT_TRUE(shell.invoke("exit_guard_done", {{"token", 1}, {"proceed", true}}, "vault-1").ok);
  EXPECT_TRUE(shell.app().window_labels().empty());
  // A negative number is not accepted as a token, and the command itself fails, unlike a stale
  // token.
  auto bad = shell.invoke("exit_guard_ack", {{"token", -1}}, "main");
  EXPECT_FALSE(bad.ok);
}

}  // namespace
}  // namespace tarnwick::exit_guard
