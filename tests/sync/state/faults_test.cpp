// Saves, reads, lists and removals when the file system is in the way: what
// a crash left behind, links and folders where files belong, a write that
// fails half way. A failed save reports the system's error, leaves the old
// file as it was and no temporary file behind.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store_fixture.h"

namespace tarnwick::sync::state_store {
namespace {

using testing::TempDir;

// Puts obstacles in the store's folder, calls the store functions directly, and checks both the
// returned error and what is on disk afterwards. Saves go through a temporary name next to the
// final one, so most checks concern that name and the old file. The tables pair a step that
// arranges the obstacle with the expected outcome, and the vault folder is removed before each
// case so that none sees another's leftovers.
TEST_F(StoreTest, ASaveReplacesWhatACrashLeftAtItsTemporaryName) {
  const auto vault = folder() / "v";
  const auto outside = dir.write("outside.txt", "not the store's");
  const struct {
    std::string_view name;
    std::function<void()> leave_behind;
  } cases[] = {
      {"a half-written file", [&] { dir.write(vault / "state.tmp", "half of a st"); }},
      {"a link out of the store", [&] { dir.link(vault / "state.tmp", outside); }},
      {"a dangling link", [&] { dir.link(vault / "state.tmp", dir / "would-be-created"); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(vault);
    dir.folder(vault);
    c.leave_behind();
    ASSERT_TRUE(sync_state_save("v", "new state", root)) << c.name;
    EXPECT_EQ(TempDir::read(vault / "state.json"), "new state") << c.name;
    // symlink_status looks at the link itself. A plain exists follows it, and would miss a
    // dangling link still lying there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(vault / "state.tmp")))
        << c.name;
  }
  // Had a save written through a link, this text would have changed, or the dangling link's target
  // would have come into being.
  EXPECT_EQ(TempDir::read(outside), "not the store's");
  EXPECT_FALSE(std::filesystem::exists(dir / "would-be-created"));
}

TEST_F(StoreTest, FailuresAnswerTheSystemsErrorAndLeaveNothingBehind) {
  const auto vault = folder() / "v";
  // The calls are stored as functions so that each runs after its arrange step. A folder where a
  // file belongs gives error 21, and a file where a folder is needed gives 17.
  const struct {
    std::string_view name;
    std::function<void()> arrange;
    std::function<std::expected<void, SyncStateError>()> run;
    std::string_view detail;
  } cases[] = {
      {"state.json is a folder", [&] { dir.write(vault / "state.json" / "inside", "x"); },
       [&] { return sync_state_save("v", "new", root); }, "Is a directory (os error 21)"},
      {"state.tmp is a folder", [&] { dir.write(vault / "state.tmp" / "inside", "x"); },
       [&] { return sync_state_save("v", "new", root); }, "Is a directory (os error 21)"},
      {"pending is a file", [&] { dir.write(vault / "pending", "x"); },
       [&] { return sync_pending_save("v", "d", "new", root); }, "File exists (os error 17)"},
      {"the vault folder is a file", [&] { dir.write(vault, "x"); },
       [&] { return sync_state_save("v", "new", root); }, "File exists (os error 17)"},
      {"a pending file is a folder", [&] { dir.write(vault / "pending" / "d.json" / "in", "x"); },
       [&] { return sync_pending_remove("v", "d", root); }, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(vault);
    c.arrange();
    EXPECT_EQ(c.run(), std::unexpected(SyncStateError::io(std::string(c.detail)))) << c.name;
  }
  // Here the new text can be written and only the rename fails, so the save has to remove its own
  // temporary file. The loop cannot check this for every row, as one puts a folder at state.tmp
  // itself.
  std::filesystem::remove_all(vault);
  dir.write(vault / "state.json" / "inside", "x");
  ASSERT_FALSE(sync_state_save("v", "new", root));
  EXPECT_FALSE(std::filesystem::exists(vault / "state.tmp")) << "a failed rename left it";
}

TEST_F(StoreTest, ReadsAndListsOfWhatIsNoFileOrFolderAreIoErrors) {
  const auto vault = folder() / "v";
  dir.folder(vault / "state.json");
  dir.write(vault / "pending", "x");
  dir.write(vault / "snapshots" / "d", "x");
  const auto is_a_directory = std::unexpected(SyncStateError::io("Is a directory (os error 21)"));
  const auto not_a_directory = std::unexpected(SyncStateError::io("Not a directory (os error 20)"));
  // A wrong kind of entry must not pass for a missing one, which would read as nothing saved.
  EXPECT_EQ(sync_state_load("v", root), is_a_directory);
  EXPECT_EQ(sync_pending_list("v", root), not_a_directory);
  EXPECT_EQ(sync_snapshot_list("v", "d", root), not_a_directory);
}

// In a child: files may grow to 64 bytes only, so a longer write fails
// after its first bytes.
TEST_F(StoreTest, AWriteThatFailsHalfWayKeepsTheOldFile) {
  ASSERT_TRUE(sync_state_save("v", "old state", root));
  // The size limit and the ignored signal last as long as the process, so they are set in a child
  // and the other tests stay unaffected.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ would end the child at the limit. With it ignored, the write reports
    // EFBIG instead, and the 4096 bytes cannot fit into 64.
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto saved = sync_state_save("v", std::string(4096, 'n'), root);
    const bool as_expected =
        saved == std::unexpected(SyncStateError::io("File too large (os error 27)"));
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only after a normal exit, and it is how the child reports its
  // comparison.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with EFBIG";
  EXPECT_EQ(TempDir::read(folder() / "v" / "state.json"), "old state");
  EXPECT_FALSE(std::filesystem::exists(folder() / "v" / "state.tmp"));
}

}  // namespace
}  // namespace tarnwick::sync::state_store
