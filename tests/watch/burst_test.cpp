// The debounce of outside changes, on a clock the test moves.
#include <gtest/gtest.h>

#include "tarnwick/watch/burst.h"

namespace tarnwick::watch {
namespace {

using namespace std::chrono_literals;

// Time moves only when the loop sleeps; `on_sleep` plays changes that arrive
// while it sleeps.
class ScriptedClock final : public Clock {
 public:
  TimePoint now() override { return now_; }
  void sleep_for(std::chrono::milliseconds duration) override {
    for (auto step = 0ms; step < duration; step += 10ms) {
      now_ += 10ms;
      if (on_tick)
        on_tick(now_ - start);
    }
    ++sleeps;
  }
  TimePoint start{};
  TimePoint now_{};
  int sleeps = 0;
  std::function<void(std::chrono::nanoseconds since_start)> on_tick;
};

TEST(WatchBurst, CollectsSortedPathsUntilQuiet) {
  const Clock::TimePoint t0{};
  Burst burst(t0);
  EXPECT_TRUE(burst.add({"b.md", "a/c.md"}, t0));
  EXPECT_FALSE(burst.add({"b.md", "Z.md"}, t0 + 100ms));  // already scheduled
  EXPECT_EQ(burst.take_if_quiet(t0 + 499ms, 400ms), std::nullopt);
  auto taken = burst.take_if_quiet(t0 + 500ms, 400ms);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, (std::vector<std::string>{"Z.md", "a/c.md", "b.md"}));  // by bytes
  // Idle again: the next change starts a new burst.
  EXPECT_TRUE(burst.add({"later.md"}, t0 + 600ms));
}

TEST(WatchBurst, BytesOrderPutsNonAsciiLast) {
  Burst burst(Clock::TimePoint{});
  burst.add({"\xC3\xA9t\xC3\xA9.md", "z.md", "A.md"}, Clock::TimePoint{});
  auto taken = burst.take_if_quiet(Clock::TimePoint{} + 1s, 400ms);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken, (std::vector<std::string>{"A.md", "z.md", "\xC3\xA9t\xC3\xA9.md"}));
}

TEST(WatchBurst, QuietPeriodWaitsForTheLastOfChangesThatKeepComing) {
  ScriptedClock clock;
  Burst burst(clock.now());
  burst.add({"a.md"}, clock.now());
  // Changes every 300 ms until 1.5 s: never 400 ms of quiet before 1.9 s.
  clock.on_tick = [&](std::chrono::nanoseconds since) {
    if (since % 300ms == 0ns && since <= 1500ms)
      burst.add({"b.md"}, clock.now());
  };
  std::vector<std::vector<std::string>> sent;
  Clock::TimePoint sent_at{};
  wait_out_quiet_period(clock, burst, 400ms, [&](std::vector<std::string> paths) {
    sent.push_back(std::move(paths));
    sent_at = clock.now();
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<std::string>{"a.md", "b.md"}));
  EXPECT_GE(sent_at - clock.start, 1900ms);
  EXPECT_LE(sent_at - clock.start, 2300ms);  // at most one sleep past the quiet point
}

TEST(WatchBurst, OneQuietChangeIsSentAfterOneSleep) {
  ScriptedClock clock;
  Burst burst(clock.now());
  burst.add({"a.md"}, clock.now());
  int sends = 0;
  wait_out_quiet_period(clock, burst, 400ms, [&](std::vector<std::string>) { ++sends; });
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(clock.sleeps, 1);
}

}  // namespace
}  // namespace tarnwick::watch
