// Snapshots: newest first, which entries count, reads of times that have no
// file, saves in one millisecond, and the clock's reading.
#include "store_fixture.h"

namespace tarnwick::sync::state_store {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Saves snapshots under clocks the tests set, then lists and reads them back by time. A save
// returns the time it really used, which can be later than the clock's, and that time is what a
// read needs. times() reduces a listing to its times, for tests where the document id does not
// matter. File names that no save would produce are written straight into the snapshot folder.
std::vector<std::uint64_t> times(const std::vector<SnapshotRef>& refs) {
  std::vector<std::uint64_t> out;
  for (const auto& ref : refs)
    out.push_back(ref.recorded_at);
  return out;
}

TEST_F(StoreTest, SnapshotsListNewestFirst) {
  // The times are saved out of order, so a listing in order of creation would fail.
  for (const std::int64_t ms : {1000, 3000, 2000})
    ASSERT_EQ(sync_snapshot_save("v", "Doc", "at " + std::to_string(ms), root, fixed_clock(ms)),
              static_cast<std::uint64_t>(ms));
  const auto refs = sync_snapshot_list("v", " DOC ", root);
  ASSERT_TRUE(refs);
  // The refs carry the cleaned id: "Doc" was saved and " DOC " asked for, yet both give "doc".
  const std::vector<SnapshotRef> expected = {{"doc", 3000}, {"doc", 2000}, {"doc", 1000}};
  EXPECT_EQ(*refs, expected);
  EXPECT_EQ(sync_snapshot_read("v", "doc", 2000, root), text("at 2000"));
  // A read wants the exact time; it does not fall back to the nearest snapshot, at 2000 or 3000.
  EXPECT_EQ(sync_snapshot_read("v", "doc", 2500, root), nothing());
  EXPECT_EQ(refs->front().to_json().dump(), R"({"documentId":"doc","recordedAt":3000})");
}

TEST_F(StoreTest, SnapshotEntriesCountByTheNumberBeforeTheirLastExtension) {
  const auto snapshots = folder() / "v" / "snapshots" / "d";
  // Only the last extension is cut off: "3.5.md" leaves "3.5", which is no whole number, while
  // "17" has none to lose. One leading plus and leading zeros are accepted, and the largest number
  // is 2^64 - 1.
  const struct {
    std::string_view name;
    std::optional<std::uint64_t> listed_as;
  } entries[] = {
      {"17", 17},
      {"+5.md", 5},
      {"0042.json", 42},
      {"18446744073709551615.md", 18446744073709551615u},
      {"18446744073709551616.md", std::nullopt},  // beyond u64
      {"notes.md", std::nullopt},
      {"-1.md", std::nullopt},
      {"+.md", std::nullopt},
      {"++3.md", std::nullopt},
      {" 3.md", std::nullopt},
      {"3.5.md", std::nullopt},
      {".md", std::nullopt},
      {"4.tmp", std::nullopt},  // the store's own temporary file
  };
  std::vector<std::uint64_t> expected;
  for (const auto& e : entries) {
    dir.write(snapshots / std::string(e.name), "x");
    if (e.listed_as)
      expected.push_back(*e.listed_as);
  }
  // Sorting through reverse iterators gives descending order, here 18446744073709551615, 42, 17,
  // 5.
  std::sort(expected.rbegin(), expected.rend());
  const auto refs = sync_snapshot_list("v", "d", root);
  ASSERT_TRUE(refs);
  EXPECT_EQ(times(*refs), expected);
}

TEST_F(StoreTest, SavesInOneMillisecondKeepEveryBody) {
  const Clock stopped = fixed_clock(5000);
  EXPECT_EQ(sync_snapshot_save("v", "d", "first", root, stopped), 5000u);
  EXPECT_EQ(sync_snapshot_save("v", "d", "second", root, stopped), 5001u);
  // The clock reads 5001, which the second save already took by moving on from 5000, so this one
  // moves on to 5002. Times are taken per document, which is why "other" still gets 5000.
  EXPECT_EQ(sync_snapshot_save("v", "d", "third", root, fixed_clock(5001)), 5002u);
  EXPECT_EQ(sync_snapshot_save("v", "other", "its own", root, stopped), 5000u);
  EXPECT_EQ(sync_snapshot_read("v", "d", 5000, root), text("first"));
  EXPECT_EQ(sync_snapshot_read("v", "d", 5001, root), text("second"));
  EXPECT_EQ(sync_snapshot_read("v", "d", 5002, root), text("third"));
  EXPECT_EQ(times(*sync_snapshot_list("v", "d", root)),
            (std::vector<std::uint64_t>{5002, 5001, 5000}));
}

TEST(SnapshotClock, ReadsWholeMillisecondsAndZeroBeforeTheEpoch) {
  // Part milliseconds are dropped, so 1999 microseconds read as 1. Times before the epoch become
  // 0, as a negative count would wrap to a huge unsigned number.
  const struct {
    system_clock::duration since_epoch;
    std::uint64_t ms;
  } cases[] = {
      {milliseconds(0), 0},
      {std::chrono::microseconds(1999), 1},
      {std::chrono::seconds(1700000000) + milliseconds(123), 1700000000123},
      {-milliseconds(1), 0},
      {-std::chrono::hours(24 * 365), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(milliseconds_since_epoch(system_clock::time_point(c.since_epoch)), c.ms);
}

}  // namespace
}  // namespace tarnwick::sync::state_store
