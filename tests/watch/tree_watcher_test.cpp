// The recursive tree watcher on real inotify over temporary trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "support/watch_test_support.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/watch/tree_watcher.h"

namespace tarnwick::watch {
namespace {

using tarnwick::testing::TempDir;
using testing::eventually;
using testing::FaultyNotifySystem;
using testing::write_file;

// Records what a watcher delivers, as paths relative to the root.
class Recorder {
 public:
  explicit Recorder(std::filesystem::path root) : root_(std::move(root)) {}

  // The handler keeps a pointer to this recorder, so the tests declare the recorder before the
  // watcher, which is then destroyed first. Deliveries arrive while the test thread polls, hence
  // the lock in each method that touches the results.
  TreeWatcher::Handler handler() {
    return [this](const Delivery& delivery) {
      std::lock_guard lock(mutex_);
      if (const auto* change = std::get_if<Change>(&delivery)) {
        for (const auto& path : change->paths)
          seen_.insert(path.lexically_relative(root_).generic_string());
      } else {
        errors_.push_back(std::get<WatchError>(delivery));
      }
    };
  }
  bool saw(const std::string& relative) const {
    std::lock_guard lock(mutex_);
    return seen_.contains(relative);
  }
  // `saw` takes the lock for each path. Taking it here as well would deadlock, since std::mutex is
  // not recursive. Paths only pile up between calls of `clear`, so checking them one by one gives
  // no false yes.
  bool saw_all(std::initializer_list<std::string> paths) const {
    return std::all_of(paths.begin(), paths.end(), [&](const auto& p) { return saw(p); });
  }
  std::set<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<WatchError> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  // Forgets the paths only; errors recorded so far stay.
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

 private:
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::set<std::string> seen_;
  std::vector<WatchError> errors_;
};

struct Started {
  std::unique_ptr<TreeWatcher> watcher;
};

// Folders whose name starts with a dot are skipped. The existing tree is watched when this
// returns, so a test may change files straight away.
std::unique_ptr<TreeWatcher> start(const std::filesystem::path& root, Recorder& recorder,
                                   std::unique_ptr<NotifySystem> system = {}) {
  TreeWatchOptions options;
  options.skip_folder = [](std::string_view name) { return name.starts_with("."); };
  auto watcher = TreeWatcher::create(recorder.handler(), options, std::move(system));
  // The ASSERT macros return without a value, so they cannot be used in a function that returns
  // one.
  EXPECT_TRUE(watcher.has_value());
  auto watched = (*watcher)->watch(root);
  EXPECT_TRUE(watched.has_value()) << (watched ? "" : watched.error().message);
  return std::move(*watcher);
}

TEST(WatchTree, EveryExistingFolderIsWatched) {
  TempDir tree;
  write_file(tree / "a/b/c/deep.md", "x");
  write_file(tree / "top.md", "x");
  std::filesystem::create_directories(tree / ".git/objects/ab");
  Recorder recorder(tree.path());
  auto watcher = start(tree.path(), recorder);
  EXPECT_EQ(watcher->watched_folders(), 4u);  // root, a, a/b, a/b/c; not .git

  write_file(tree / "a/b/c/deep.md", "changed");
  write_file(tree / "top.md", "changed");
  write_file(tree / ".git/objects/ab/obj", "x");
  ASSERT_TRUE(eventually([&] { return recorder.saw_all({"a/b/c/deep.md", "top.md"}); }));
  EXPECT_FALSE(recorder.saw(".git/objects/ab/obj"));
}

TEST(WatchTree, FoldersMadeAndFilledAtOnceAreAllReported) {
  TempDir tree;
  Recorder recorder(tree.path());
  auto watcher = start(tree.path(), recorder);

  // As `mkdir -p` followed at once by writes: the deeper folders and files
  // exist before the watcher has seen the first folder.
  std::filesystem::create_directories(tree / "n1/n2/n3");
  write_file(tree / "n1/n2/n3/leaf.md", "x");
  write_file(tree / "n1/n2/mid.md", "x");
  write_file(tree / "n1/top.md", "x");
  // A file written before its folder had a watch causes no event of its own. The watcher has to
  // list each new folder to find what is already in it, down to "leaf.md".
  ASSERT_TRUE(eventually([&] {
    return recorder.saw_all(
        {"n1", "n1/n2", "n1/n2/n3", "n1/n2/n3/leaf.md", "n1/n2/mid.md", "n1/top.md"});
  }));
  // The root and the three new folders. Waiting for the count makes sure the deepest folder has
  // its watch before the next write relies on it.
  ASSERT_TRUE(eventually([&] { return watcher->watched_folders() == 4u; }));

  // Now watched: a later change deep inside is reported.
  recorder.clear();
  write_file(tree / "n1/n2/n3/later.md", "x");
  EXPECT_TRUE(eventually([&] { return recorder.saw("n1/n2/n3/later.md"); }));
}

TEST(WatchTree, RenamedFolderIsReportedUnderItsNewName) {
  TempDir tree;
  write_file(tree / "old/inner/n.md", "x");
  Recorder recorder(tree.path());
  auto watcher = start(tree.path(), recorder);

  // An inotify watch belongs to the folder itself and survives a rename, so the watcher has to
  // change the path it keeps for the folder and for those below it. Otherwise the edit would be
  // reported as "old/inner/n.md".
  std::filesystem::rename(tree / "old", tree / "new");
  ASSERT_TRUE(eventually([&] { return recorder.saw_all({"old", "new"}); }));
  recorder.clear();
  write_file(tree / "new/inner/n.md", "edited");
  write_file(tree / "new/m.md", "x");
  ASSERT_TRUE(eventually([&] { return recorder.saw_all({"new/inner/n.md", "new/m.md"}); }));
  EXPECT_FALSE(recorder.saw("old/inner/n.md"));
  // The root, "new" and "new/inner": a rename neither loses a watch nor adds one.
  EXPECT_EQ(watcher->watched_folders(), 3u);
}

TEST(WatchTree, MovesOutAndInAreReported) {
  TempDir tree;
  TempDir outside;
  write_file(tree / "vault/leaving/a.md", "x");
  write_file(outside / "arriving/sub/b.md", "x");
  // The root is "vault" inside the temporary tree, so recorded names start below it. Both
  // temporary trees need to be on one file system, since rename does not work across two.
  Recorder recorder(tree / "vault");
  auto watcher = start(tree / "vault", recorder);
  ASSERT_EQ(watcher->watched_folders(), 2u);

  std::filesystem::rename(tree / "vault/leaving", outside / "left");
  std::filesystem::rename(outside / "arriving", tree / "vault/arrived");
  // A folder moved in arrives whole, with one event for itself and none for its contents, so "sub"
  // and "b.md" have to be found by listing it.
  ASSERT_TRUE(eventually([&] {
    return recorder.saw_all({"leaving", "arrived", "arrived/sub", "arrived/sub/b.md"});
  }));
  // The vault, "arrived" and "arrived/sub" remain; the watch on the folder that left is gone.
  ASSERT_TRUE(eventually([&] { return watcher->watched_folders() == 3u; }));

  recorder.clear();
  // The outside file is changed first. Events keep their order, so a watch left on the moved
  // folder would have reported this write before the one waited for below, and the exact set would
  // show it.
  write_file(outside / "left/a.md", "changed outside the vault");
  write_file(tree / "vault/arrived/sub/b.md", "changed");
  ASSERT_TRUE(eventually([&] { return recorder.saw("arrived/sub/b.md"); }));
  EXPECT_EQ(recorder.seen(), std::set<std::string>{"arrived/sub/b.md"});
}

TEST(WatchTree, FolderRenamedToAHiddenNameStopsBeingWatched) {
  TempDir tree;
  write_file(tree / "drafts/a.md", "x");
  Recorder recorder(tree.path());
  auto watcher = start(tree.path(), recorder);

  // To the watcher a new name with a dot means the folder is to be skipped, so its watch is
  // dropped although the folder is still in the tree.
  std::filesystem::rename(tree / "drafts", tree / ".drafts");
  ASSERT_TRUE(eventually([&] { return watcher->watched_folders() == 1u; }));
  // Coming back under a plain name, the folder is treated like a new one: it is watched again and
  // its file is reported, though the file itself did not change.
  std::filesystem::rename(tree / ".drafts", tree / "back");
  ASSERT_TRUE(eventually([&] { return recorder.saw_all({"drafts", "back", "back/a.md"}); }));
  EXPECT_TRUE(eventually([&] { return watcher->watched_folders() == 2u; }));
}

TEST(WatchTree, RemovedFoldersAreForgotten) {
  TempDir tree;
  write_file(tree / "gone/deeper/a.md", "x");
  Recorder recorder(tree.path());
  auto watcher = start(tree.path(), recorder);
  ASSERT_EQ(watcher->watched_folders(), 3u);
  std::filesystem::remove_all(tree / "gone");
  // Each removal below a watched folder has its own event, so the contents are reported along with
  // the folder, and the count falls from 3 to the root alone.
  ASSERT_TRUE(eventually([&] {
    return recorder.saw_all({"gone", "gone/deeper", "gone/deeper/a.md"});
  }));
  EXPECT_TRUE(eventually([&] { return watcher->watched_folders() == 1u; }));
}

TEST(WatchTree, OverflowIsAnsweredByARescanOfWhatChanged) {
  TempDir tree;
  write_file(tree / "kept.md", "same");
  write_file(tree / "edited.md", "before");
  write_file(tree / "removed.md", "x");
  write_file(tree / "folder/inside.md", "same");
  // The test keeps one share of the controls and the watcher's system the other, so faults can be
  // switched while the watcher runs.
  auto controls = std::make_shared<FaultyNotifySystem::Controls>();
  Recorder recorder(tree.path());
  auto watcher = start(tree.path(), recorder, std::make_unique<FaultyNotifySystem>(controls));

  // The order matters: first events are lost, then the changes are made, then the overflow is
  // asked for. Answering the overflow turns losing off, so asking earlier could let these changes
  // be reported by ordinary events.
  controls->losing = true;
  // The new text has another length, so the change shows in the file's size as well as in its
  // time.
  write_file(tree / "edited.md", "after, and longer");
  std::filesystem::remove(tree / "removed.md");
  write_file(tree / "added/new/deep.md", "x");
  std::filesystem::rename(tree / "folder", tree / "renamed");
  controls->overflow = true;
  // Wakes the watcher so that it meets the overflow.
  write_file(tree / "kept.md", "same");
  ASSERT_TRUE(eventually([&] {
    return recorder.saw_all({"edited.md", "removed.md", "added", "added/new", "added/new/deep.md",
                             "folder", "renamed", "renamed/inside.md"});
  }));
  // The rescan names a vanished folder but not the files that were in it, unlike a removal seen
  // through events.
  EXPECT_FALSE(recorder.saw("folder/inside.md"));

  // Watching goes on with the folders found by the rescan.
  recorder.clear();
  write_file(tree / "added/new/later.md", "x");
  write_file(tree / "renamed/inside.md", "edited");
  EXPECT_TRUE(eventually([&] {
    return recorder.saw_all({"added/new/later.md", "renamed/inside.md"});
  }));
  // The root, "added", "added/new" and "renamed"; the watch under the old name "folder" is not
  // counted any more.
  EXPECT_EQ(watcher->watched_folders(), 4u);
}

TEST(WatchTree, TheWatchLimitIsAClearError) {
  TempDir tree;
  write_file(tree / "a/x.md", "x");
  write_file(tree / "b/y.md", "x");
  auto controls = std::make_shared<FaultyNotifySystem::Controls>();
  controls->watch_budget = 2;  // the root and one folder
  Recorder recorder(tree.path());
  // Not made through `start`, which expects watching to succeed.
  auto watcher =
      TreeWatcher::create(recorder.handler(), {}, std::make_unique<FaultyNotifySystem>(controls));
  ASSERT_TRUE(watcher.has_value());
  auto watched = (*watcher)->watch(tree.path());
  ASSERT_FALSE(watched.has_value());
  EXPECT_EQ(watched.error().kind, WatchError::Kind::limit);
  EXPECT_NE(watched.error().message.find("limit of watched folders"), std::string::npos);
  EXPECT_NE(watched.error().message.find("fs.inotify.max_user_watches"), std::string::npos);
  // A failed `watch` leaves nothing half done: the two watches that fitted the budget are given up
  // as well.
  EXPECT_EQ((*watcher)->watched_folders(), 0u);

  // Reached later, by a new folder: delivered as an error, not silence.
  controls->watch_budget = 3;
  // A budget of 3 is just enough for the root, "a" and "b", so the start succeeds and the new
  // folder "c" is the one that meets the limit.
  auto later = start(tree.path(), recorder, std::make_unique<FaultyNotifySystem>(controls));
  std::filesystem::create_directories(tree / "c");
  ASSERT_TRUE(eventually([&] { return !recorder.errors().empty(); }));
  EXPECT_EQ(recorder.errors().front().kind, WatchError::Kind::limit);
  // The folder is still reported as a change, even though it could not get a watch.
  EXPECT_TRUE(recorder.saw("c"));
}

TEST(WatchTree, ARootThatCannotBeWatchedFails) {
  TempDir tree;
  Recorder recorder(tree.path());
  // Creating a watcher involves no root yet, so it succeeds; the missing folder is met only by
  // `watch`, whose message includes the system's own text for the error.
  auto watcher = TreeWatcher::create(recorder.handler());
  ASSERT_TRUE(watcher.has_value());
  auto watched = (*watcher)->watch(tree / "missing");
  ASSERT_FALSE(watched.has_value());
  EXPECT_EQ(watched.error().kind, WatchError::Kind::failed);
  EXPECT_NE(watched.error().message.find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::watch
