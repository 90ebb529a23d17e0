// RecentWrites: the 2-second window on an injected clock, component-wise keys,
// pruning, and what a settled change left on disk.
#include <gtest/gtest.h>

#include "tarnwick/fs/recent_writes.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::fs {
namespace {

using namespace std::chrono_literals;

// The tests hand RecentWrites a lambda that holds this struct by reference, so adding to now moves
// its time at once, without sleeping. The struct has to outlive the RecentWrites that reads it.
struct FakeClock {
  RecentWrites::Clock::time_point now{std::chrono::hours(1)};
};

TEST(FsRecentWrites, APathIsRecentForLessThanTwoWholeSeconds) {
  FakeClock clock;
  RecentWrites recent([&] { return clock.now; });
  EXPECT_FALSE(recent.is_recent("/v/a.md"));
  recent.record("/v/a.md");
  EXPECT_TRUE(recent.is_recent("/v/a.md"));
  // Paths are compared by component, so a doubled slash, a "." and a trailing slash make no
  // difference, while letter case and the leading slash do.
  EXPECT_TRUE(recent.is_recent("/v//a.md"));
  EXPECT_TRUE(recent.is_recent("/v/./a.md/"));
  EXPECT_FALSE(recent.is_recent("/v/A.md"));
  EXPECT_FALSE(recent.is_recent("v/a.md"));
  clock.now += 1500ms;
  EXPECT_TRUE(recent.is_recent("/v/a.md"));
  clock.now += 499ms;
  EXPECT_TRUE(recent.is_recent("/v/a.md"));
  // 1500 + 499 ms is 1999 ms and still recent; this last millisecond makes it exactly 2000, which
  // is already outside the window.
  clock.now += 1ms;
  EXPECT_FALSE(recent.is_recent("/v/a.md"));
}

TEST(FsRecentWrites, RecordingAgainRenewsAndOldEntriesArePruned) {
  FakeClock clock;
  RecentWrites recent([&] { return clock.now; });
  recent.record("/v/a.md");
  recent.record("/v/b.md");
  clock.now += 1900ms;
  recent.record("/v/a.md");
  // At 2900 ms the entry for a.md is 1000 ms old, because it was renewed at 1900, while b.md has
  // kept its first time and has run out.
  clock.now += 1000ms;
  EXPECT_TRUE(recent.is_recent("/v/a.md"));
  EXPECT_FALSE(recent.is_recent("/v/b.md"));
  recent.settle("/v/b.md", std::nullopt);  // pruned by now: nothing to settle
  // Settling must not bring the pruned entry back. If it did, the two empty stamps would match and
  // the change would pass as the application's own.
  EXPECT_FALSE(recent.is_own_change("/v/b.md", std::nullopt));
}

TEST(FsRecentWrites, AnOutsideChangeAfterTheApplicationsWriteIsNotItsOwn) {
  testing::TempDir dir;
  const auto note = dir.write("a.md", "ours");
  RecentWrites recent;
  recent.record(note);
  EXPECT_TRUE(recent.is_own_change(note, FileStamp::of(note)));  // not settled yet
  recent.settle(note, FileStamp::of(note));
  EXPECT_TRUE(recent.is_own_change(note, FileStamp::of(note)));
  // The new text also differs in length, so the two states can be told apart even if both writes
  // get the same modification time.
  dir.write("a.md", "someone else's longer text");
  EXPECT_FALSE(recent.is_own_change(note, FileStamp::of(note)));
  EXPECT_FALSE(recent.is_own_change(note, std::nullopt));

  const auto gone = dir / "gone.md";
  recent.record(gone);
  // An empty stamp means that no file was left, as after a removal. Finding nothing there is then
  // the application's own change, and a file that has come back is not.
  recent.settle(gone, std::nullopt);
  EXPECT_TRUE(recent.is_own_change(gone, std::nullopt));
  dir.write("gone.md", "back");
  EXPECT_FALSE(recent.is_own_change(gone, FileStamp::of(gone)));

  const auto folder = dir.folder("f");
  recent.record(folder);
  recent.settle(folder, FileStamp::of(folder));
  dir.write("f/inside.md", "x");  // changes the folder's time, not the folder
  EXPECT_TRUE(recent.is_own_change(folder, FileStamp::of(folder)));
}

}  // namespace
}  // namespace tarnwick::fs
