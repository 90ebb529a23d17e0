// Start-up makes the store's root folder; when it cannot, start-up fails
// with a text that says why.
#include <gtest/gtest.h>

#include "tarnwick/sync/state/state_store.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::sync::state_store {
namespace {

using testing::HeadlessApp;
using testing::HeadlessShell;
using testing::TempDir;

// Starts a headless shell on a temporary data folder and looks at both results: the folder on disk
// and the SyncStateRoot among the shell's states. Missing parent folders are made too, as neither
// "first-start" nor "data" exists beforehand. A failure to make the folder comes back as the error
// of start() itself.
TEST(SyncStateStartUp, MakesTheSyncFolderInTheDataFolder) {
  TempDir dir;
  HeadlessShell::Options options;
  options.dirs.data = dir / "first-start" / "data";
  auto shell = HeadlessShell::start(options);
  ASSERT_TRUE(shell) << shell.error();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "first-start" / "data" / "sync"));
  const auto* root = (*shell)->states().get<SyncStateRoot>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->folder(), dir / "first-start" / "data" / "sync");
}

TEST(SyncStateStartUp, FailsWhenTheFolderCannotBeMade) {
  TempDir dir;
  // A plain file already holds the name "sync", which gives the system's error 20 expected below.
  dir.write("data/sync", "a file where the folder belongs");
  HeadlessShell::Options options;
  options.dirs.data = dir / "data";
  auto shell = HeadlessShell::start(options);
  ASSERT_FALSE(shell);
  EXPECT_EQ(shell.error(), "The sync folder " + (dir / "data" / "sync").string() +
                               " cannot be created: Not a directory (os error 20)");

  // load() is called directly here, on an app that was given no data folder.
  EXPECT_EQ(SyncStateRoot::load(HeadlessApp({})).error(),
            "The application's data folder cannot be determined.");
}

}  // namespace
}  // namespace tarnwick::sync::state_store
