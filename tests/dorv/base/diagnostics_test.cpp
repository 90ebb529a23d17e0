// The diagnostics sink: notes reach the installed sink from any thread, are
// dropped without one, and a sink may replace itself while it runs.
#include "dorv/base/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "diagnostic_capture.h"
#include "dorv/base/panic.h"

namespace dorv::base {
namespace {

TEST(DorvDiagnostics, NotesReachTheInstalledSink) {
  diagnose("dropped: no sink yet");
  testing::DiagnosticCapture capture;
  diagnose("one");
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] { diagnose("from a thread"); });
  for (auto& t : threads)
    t.join();
  const auto notes = capture.take();
  ASSERT_EQ(notes.size(), 5u);
  EXPECT_EQ(notes.front(), "one");
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "from a thread"), 4);
}

TEST(DorvDiagnostics, ASinkMayReplaceItselfWhileItRuns) {
  std::atomic<int> first_calls = 0;
  testing::DiagnosticCapture outer;  // restores the state of before this test
  set_diagnostic_sink([&](std::string_view) {
    ++first_calls;
    set_diagnostic_sink({});  // would deadlock if notes were delivered under the lock
  });
  diagnose("a");
  diagnose("b");  // the first sink is gone: dropped
  EXPECT_EQ(first_calls, 1);
  EXPECT_TRUE(outer.take().empty());
}

// Informational notes have a sink of their own: they never reach the damage
// sink, and without a sink of theirs the callers are told to skip them.
TEST(DorvDiagnostics, InfoNotesGoToTheirOwnSink) {
  testing::DiagnosticCapture damage;
  EXPECT_FALSE(info_enabled());
  info("dropped");
  {
    testing::DiagnosticCapture notes(testing::DiagnosticCapture::Notes::info);
    EXPECT_TRUE(info_enabled());
    info("sizes");
    EXPECT_EQ(notes.take(), std::vector<std::string>{"sizes"});
  }
  EXPECT_FALSE(info_enabled());
  EXPECT_TRUE(damage.take().empty());
}

TEST(DorvPanic, StopsWithTheMessage) {
  EXPECT_DEATH(panic("broken invariant: example"), "broken invariant: example");
}

}  // namespace
}  // namespace dorv::base
