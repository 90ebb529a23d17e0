// A writer process is killed at random moments while it saves one vault's
// bookkeeping over and over; after every kill each file holds one complete
// version, no record went back in time, and no list names a temporary file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <random>
#include <set>
#include <thread>

#include "crash_record.h"
#include "tarnwick/sync/state/state_store.h"
#include "tarnwick/testing/child_process.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::sync::state_store {
namespace {

using testing::TempDir;

// What the rounds have seen so far.
struct Seen {
  std::map<std::string, std::uint64_t> newest;  // per record, the newest version
  std::set<std::uint64_t> snapshots;            // checked once: none is ever rewritten
  int changed = 0;
};

// Checks every record after a round; fails the test on a torn one.
void check_store(const SyncStateRoot& root, Seen& seen, std::uint64_t first, int round) {
  const auto check = [&](const std::string& record, const std::optional<std::string>& text) {
    ASSERT_TRUE(text) << record << " is missing after round " << round;
    const auto version = crash::version_in(record, *text);
    ASSERT_TRUE(version) << record << " is torn after round " << round;
    ASSERT_TRUE(*version == seen.newest[record] || *version >= first)
        << record << " went back in time in round " << round;
    seen.changed += *version != seen.newest[record] ? 1 : 0;
    seen.newest[record] = *version;
  };
  check("state", *sync_state_load("v", root));
  check("prepared m", *sync_prepared_load("v", "m", root));
  const auto pending = sync_pending_list("v", root);
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u) << "round " << round;
  check("pending a", (*pending)[0]);
  check("pending b", (*pending)[1]);

  const auto snapshots = sync_snapshot_list("v", "d", root);
  ASSERT_TRUE(snapshots);
  for (const auto& ref : *snapshots) {
    if (!seen.snapshots.insert(ref.recorded_at).second)
      continue;
    const auto text = sync_snapshot_read("v", "d", ref.recorded_at, root);
    ASSERT_TRUE(text && *text) << "the list names " << ref.recorded_at << ", which has no file";
    ASSERT_TRUE(crash::version_in("snapshot d", **text)) << ref.recorded_at << " is torn";
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.folder())) {
    const auto name = entry.path().filename().string();
    ASSERT_TRUE(entry.is_directory() || name.ends_with(".json") || name.ends_with(".md") ||
                name.ends_with(".tmp"))
        << entry.path();
  }
}

TEST(SyncStateCrash, KilledWritersLeaveWholeFiles) {
  TempDir dir;
  const SyncStateRoot root(dir.folder("sync"));
  // A first version of everything, so that each record always exists.
  ASSERT_TRUE(sync_state_save("v", crash::record_text("state", 0), root));
  ASSERT_TRUE(sync_pending_save("v", "a", crash::record_text("pending a", 0), root));
  ASSERT_TRUE(sync_pending_save("v", "b", crash::record_text("pending b", 0), root));
  ASSERT_TRUE(sync_prepared_save("v", "m", crash::record_text("prepared m", 0), root));

  std::mt19937 random(20260311);
  std::uniform_int_distribution<std::size_t> saves_before_kill(0, 6);
  std::uniform_int_distribution<int> delay_us(0, 8'000);
  Seen seen;
  int kills = 0;
  for (int round = 1; round <= 150; ++round) {
    const std::uint64_t first = static_cast<std::uint64_t>(round) * 1'000'000;
    auto child = testing::ChildProcess::spawn(
        {SYNC_STATE_CRASH_WRITER, root.folder().string(), std::to_string(first)});
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(child->read_output(6), 6u) << "the writer did not start";
    // Some complete saves first, then a random moment, most often inside one.
    const auto wanted = saves_before_kill(random);
    ASSERT_EQ(child->read_output(wanted), wanted) << "the writer stopped";
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    const int status = child->kill_and_wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;
    ++kills;
    check_store(root, seen, first, round);
    if (::testing::Test::HasFatalFailure())
      return;
  }
  EXPECT_GE(kills, 100);
  EXPECT_GT(seen.changed, 50) << "the writer hardly ever got to save";
  std::cout << kills << " kills, " << seen.changed << " records found changed, "
            << seen.snapshots.size() << " snapshots\n";

  // The next save of each file removes what a kill left at its temporary name.
  ASSERT_TRUE(sync_state_save("v", "s", root));
  ASSERT_TRUE(sync_pending_save("v", "a", "a", root));
  ASSERT_TRUE(sync_pending_save("v", "b", "b", root));
  ASSERT_TRUE(sync_prepared_save("v", "m", "m", root));
  for (const auto& stale :
       {"v/state.tmp", "v/pending/a.tmp", "v/pending/b.tmp", "v/prepared/m.tmp"})
    EXPECT_FALSE(std::filesystem::exists(root.folder() / stale)) << stale;
}

}  // namespace
}  // namespace tarnwick::sync::state_store
