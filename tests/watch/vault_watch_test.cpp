// "watch_vault" and "unwatch_vault" through the headless shell, on real
// inotify over temporary vaults: what reaches the windows as "vault:changed".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "support/watch_test_support.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/registry.h"
#include "tarnwick/watch/vault_watchers.h"

namespace tarnwick::watch {
namespace {

using namespace std::chrono_literals;
using json::Json;
using tarnwick::testing::TempDir;
using testing::eventually;
using testing::FaultyNotifySystem;
using testing::write_file;
using Clock = std::chrono::steady_clock;

// Fixture for the tests that go through the shell. Each test gets a new temporary home, a shell
// started on it and one registered vault. Every "vault:changed" event lands in changes_ with its
// arrival time, so a test edits files, waits for the list to grow and compares payloads.
class VaultWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tarnwick::testing::HeadlessShell::Options options;
    options.dirs = {home_ / "data", home_ / "cache", home_ / "log"};
    auto started = tarnwick::testing::HeadlessShell::start(options);
    // A fatal failure in SetUp makes googletest skip the test body, so the tests use shell_ and
    // vault_ without checking them again.
    ASSERT_TRUE(started.has_value()) << started.error();
    shell_ = std::move(*started);
    std::filesystem::create_directories(vault_root());
    auto handle = shell_->states().get<vault::VaultRegistry>()->register_root(vault_root());
    ASSERT_TRUE(handle.has_value());
    vault_ = handle->id;
    // The arrival time is taken as the event is delivered, which lets a test measure the delay
    // since its last write. The lock keeps the append from overlapping a test that is copying the
    // list.
    shell_->app().on_event([this](const tarnwick::testing::Event& event) {
      if (event.name != "vault:changed")
        return;
      std::lock_guard lock(mutex_);
      changes_.push_back({Clock::now(), event.payload});
    });
  }

  std::filesystem::path vault_root() const { return home_.path() / "vault"; }
  std::filesystem::path in_vault(const std::string& relative) const {
    return vault_root() / relative;
  }

  // The window name tells apart several holders of one vault; tests that need just one holder
  // leave it at the default.
  tarnwick::testing::Reply watch(const std::string& window = "main") {
    return shell_->invoke("watch_vault", {{"vault", vault_}}, window);
  }
  tarnwick::testing::Reply unwatch(const std::string& window = "main") {
    return shell_->invoke("unwatch_vault", {{"vault", vault_}}, window);
  }

  struct Seen {
    Clock::time_point at;
    Json payload;
  };
  // Returns a copy made under the lock, so callers can loop over it while further events are being
  // added.
  std::vector<Seen> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  // Waits for the next event (after `count` already seen) and answers it.
  std::optional<Seen> next_change(std::size_t count) {
    // Events are only ever appended, so once the size exceeds count the entry at index count is
    // there and stays the same. With count 1 this waits for the second event. Nullopt means the
    // wait gave up.
    if (!eventually([&] { return changes().size() > count; }))
      return std::nullopt;
    return changes()[count];
  }
  // Every path of every event so far.
  std::set<std::string> all_paths() {
    // The set merges repeats, so a path named in two events counts once.
    std::set<std::string> out;
    for (const auto& seen : changes())
      for (const auto& path : seen.payload["paths"])
        out.insert(path.get<std::string>());
    return out;
  }
  // Waits until the events so far name every path of `expected`, then a while
  // longer for anything unexpected, and answers all paths seen. A loaded
  // machine may split one burst in two; the paths reported stay the same.
  std::set<std::string> paths_once_seen(const std::set<std::string>& expected) {
    // The result of the wait is ignored on purpose: a path that never came is missing from the
    // returned set and shows in the caller's comparison. std::includes needs both ranges sorted,
    // which std::set provides.
    eventually([&] {
      auto seen = all_paths();
      return std::includes(seen.begin(), seen.end(), expected.begin(), expected.end());
    });
    // More than twice the 400 ms quiet period, so a stray late burst has time to be delivered and
    // counted.
    std::this_thread::sleep_for(900ms);
    return all_paths();
  }
  // JSON arrays compare in order, so callers must list the paths sorted, as the events do.
  static Json paths(std::initializer_list<const char*> list) {
    Json out = Json::array();
    for (const char* p : list)
      out.push_back(p);
    return out;
  }

  TempDir home_;
  std::unique_ptr<tarnwick::testing::HeadlessShell> shell_;
  std::string vault_;
  std::mutex mutex_;
  std::vector<Seen> changes_;
};

TEST_F(VaultWatchTest, OutsideEditsArriveAsOneSortedEventAfterTheQuietPeriod) {
  // Written before watching starts, so the folder notes already exists and is not expected in the
  // event. The folder a is first made during the watch and is expected.
  write_file(in_vault("notes/a.md"), "0");
  ASSERT_TRUE(watch().ok);
  Clock::time_point last_write;
  auto longest_gap = Clock::duration::zero();
  for (int i = 1; i <= 3; ++i) {
    write_file(in_vault("notes/a.md"), std::string(i, 'x'));
    write_file(in_vault("b.md"), "b");
    write_file(in_vault("a/c.md"), "c");
    // The first round has no earlier write to measure from. Later gaps include the 100 ms sleep
    // and the time the round's writes took.
    if (i > 1)
      longest_gap = std::max(longest_gap, Clock::now() - last_write);
    last_write = Clock::now();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(paths_once_seen({"a", "a/c.md", "b.md", "notes/a.md"}),
            (std::set<std::string>{"a", "a/c.md", "b.md", "notes/a.md"}));
  // One burst, unless the machine stalled this test for longer than the quiet
  // period between two writes.
  if (longest_gap < 350ms) {
    auto all = changes();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].payload,
              (Json{{"vault", vault_}, {"paths", paths({"a", "a/c.md", "b.md", "notes/a.md"})}}));
    // Nine characters cover exactly the opening brace, the quoted key and its colon, so vault has
    // to be serialised first.
    EXPECT_EQ(json::dump(all[0].payload).substr(0, 9), R"({"vault":)");  // member order
    EXPECT_GE(all[0].at - last_write, 400ms);
  }
}

TEST_F(VaultWatchTest, TheApplicationsOwnWritesAreNotReported) {
  write_file(in_vault("notes/kept.md"), "x");
  ASSERT_TRUE(watch().ok);
  ASSERT_TRUE(shell_
                  ->invoke("fs_write_text",
                           {{"vault", vault_}, {"path", "notes/own.md"}, {"contents", "mine"}})
                  .ok);
  ASSERT_TRUE(shell_->invoke("fs_create_directory", {{"vault", vault_}, {"path", "made"}}).ok);
  // The second write replaces a file that now exists, so both creating and overwriting are
  // covered.
  ASSERT_TRUE(
      shell_
          ->invoke("fs_write_text",
                   {{"vault", vault_}, {"path", "notes/own.md"}, {"contents", "mine again"}})
          .ok);
  // Shorter than the quiet period, so an own write that was wrongly noted would join the marker's
  // event or come before it. Either way the comparison of the first event fails.
  std::this_thread::sleep_for(200ms);
  write_file(in_vault("marker.md"), "outside");
  auto change = next_change(0);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->payload["paths"], paths({"marker.md"}));
}

TEST_F(VaultWatchTest, AnImportedFileIsReported) {
  write_file(home_ / "outside/pic.png", "png");
  // The answer is set up before the pick command, which then yields an id; the import names its
  // source by that id and not by a path.
  shell_->app().fake_dialogs().answer_files({home_ / "outside/pic.png"});
  auto picked = shell_->invoke("fs_pick_external_file");
  ASSERT_TRUE(picked.ok);
  ASSERT_TRUE(watch().ok);
  ASSERT_TRUE(
      shell_
          ->invoke("fs_import_external_file",
                   {{"vault", vault_}, {"source", picked.value["id"]}, {"destination", "pic.png"}})
          .ok);
  auto change = next_change(0);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->payload["paths"], paths({"pic.png"}));
}

TEST_F(VaultWatchTest, AnOutsideWriteRightAfterTheApplicationsOwnIsReported) {
  write_file(in_vault("a.md"), "old");
  ASSERT_TRUE(watch().ok);
  ASSERT_TRUE(shell_
                  ->invoke("fs_write_text",
                           {{"vault", vault_}, {"path", "a.md"}, {"contents", "the app's text"}})
                  .ok);
  write_file(in_vault("a.md"), "another program's longer text");
  auto change = next_change(0);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->payload["paths"], paths({"a.md"}));
}

TEST_F(VaultWatchTest, HiddenAndTemporaryFilesAreNeverReported) {
  // This hidden folder exists before the watch starts, while .tarnwick appears during it, so both
  // cases are covered.
  std::filesystem::create_directories(in_vault(".git/objects"));
  ASSERT_TRUE(watch().ok);
  write_file(in_vault(".git/objects/ab"), "x");
  write_file(in_vault(".git/index"), "x");
  write_file(in_vault(".tarnwick/metadata/n.json"), "{}");
  write_file(in_vault("notes/.DS_Store"), "x");
  write_file(in_vault("x.tarnwick-tmp"), "x");
  write_file(in_vault("notes/n.md.tarnwick-tmp"), "x");
  // Both the old and the new name are of ignored kinds, so the rename must add nothing.
  std::filesystem::rename(in_vault("notes/n.md.tarnwick-tmp"), in_vault("notes/.hidden.md"));
  // Holds the temporary marker's text but not as a suffix, so it must be reported.
  write_file(in_vault("tarnwick-tmp.md"), "reported");
  std::filesystem::permissions(vault_root(), std::filesystem::perms::owner_all);  // the root itself
  EXPECT_EQ(paths_once_seen({"notes", "tarnwick-tmp.md"}),
            (std::set<std::string>{"notes", "tarnwick-tmp.md"}));
}

TEST_F(VaultWatchTest, NestedFoldersMadeAndFilledAtOnceAreAllReported) {
  ASSERT_TRUE(watch().ok);
  // An inotify watch covers one directory, not its subtree. Entries made in a new folder before it
  // has its own watch raise no event there, so the full set arrives only if such contents are
  // found as well.
  std::filesystem::create_directories(in_vault("p/q/r"));
  write_file(in_vault("p/q/r/deep.md"), "x");
  write_file(in_vault("p/top.md"), "x");
  const std::set<std::string> expected{"p", "p/q", "p/q/r", "p/q/r/deep.md", "p/top.md"};
  EXPECT_EQ(paths_once_seen(expected), expected);
  EXPECT_EQ(changes().front().payload["paths"][0], "p");  // sorted
}

TEST_F(VaultWatchTest, AFolderRenamedAndThenEditedIsReportedUnderItsNewPath) {
  write_file(in_vault("old/inner/n.md"), "x");
  ASSERT_TRUE(watch().ok);
  std::filesystem::rename(in_vault("old"), in_vault("new"));
  auto renamed = next_change(0);
  ASSERT_TRUE(renamed.has_value());
  // Only the folder's two names are listed, not the files that moved with it. Waiting for this
  // event also keeps the edit below in a separate one.
  EXPECT_EQ(renamed->payload["paths"], paths({"new", "old"}));
  // An inotify watch follows the directory itself and not its name, so this passes only if the
  // path kept for the inner folder was updated after the rename.
  write_file(in_vault("new/inner/n.md"), "edited");
  auto edited = next_change(1);
  ASSERT_TRUE(edited.has_value());
  EXPECT_EQ(edited->payload["paths"], paths({"new/inner/n.md"}));
}

TEST_F(VaultWatchTest, AVaultWatchedFromTwoWindowsStaysWatchedUntilBothStop) {
  auto& watchers = *shell_->states().get<VaultWatchers>();
  ASSERT_TRUE(watch("main").ok);
  ASSERT_TRUE(watch("vault-1").ok);
  ASSERT_TRUE(unwatch("main").ok);
  // One window has let go but the other still holds the vault, so the watch must remain.
  EXPECT_TRUE(watchers.watching(vault_));
  write_file(in_vault("still.md"), "x");
  auto change = next_change(0);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->payload["paths"], paths({"still.md"}));  // once, with one watcher
  ASSERT_TRUE(unwatch("vault-1").ok);
  EXPECT_FALSE(watchers.watching(vault_));
}

TEST_F(VaultWatchTest, UnknownVaultsAndUnwatchedVaults) {
  auto reply = shell_->invoke("watch_vault", {{"vault", "no-such-vault"}});
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, (Json{{"kind", "vaultUnavailable"}, {"detail", "no-such-vault"}}));
  EXPECT_FALSE(shell_->states().get<VaultWatchers>()->watching("no-such-vault"));
  // Unwatching is lenient where watching is not: an unknown id succeeds with a null value.
  reply = shell_->invoke("unwatch_vault", {{"vault", "no-such-vault"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, nullptr);
  // The vault is still registered, but with its folder gone the watch fails with the same kind as
  // an unknown id.
  std::filesystem::remove_all(vault_root());
  reply = watch();
  EXPECT_EQ(reply.value["kind"], "vaultUnavailable");
}

TEST_F(VaultWatchTest, APendingEventStillArrivesAfterUnwatch) {
  ASSERT_TRUE(watch().ok);
  write_file(in_vault("late.md"), "x");
  // Give the watcher's thread time to see the change before letting go.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(in_vault("late.md")); }));
  // Long enough for the change to be noticed, yet well under the 400 ms quiet period, so the event
  // is still pending when the watch is released.
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(unwatch().ok);
  auto change = next_change(0);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(change->payload["paths"], paths({"late.md"}));
}

TEST(WatchVaultLimit, TheWatchLimitFailsWatchVaultWithAClearMessage) {
  TempDir home;
  write_file(home / "vault/a/x.md", "x");
  write_file(home / "vault/b/y.md", "x");
  auto registry = vault::VaultRegistry::at(home / "vaults.json", std::nullopt);
  auto handle = registry->register_root(home / "vault");
  ASSERT_TRUE(handle.has_value());
  auto controls = std::make_shared<FaultyNotifySystem::Controls>();
  // The vault has three directories, the root, a and b, so a budget of two runs out on the third
  // watch.
  controls->watch_budget = 2;
  WatchSettings settings;
  // The test and each system opened here share one controls object, so the budget can be changed
  // later from outside.
  settings.open_system = [controls]() -> std::expected<std::unique_ptr<NotifySystem>, WatchError> {
    return std::make_unique<FaultyNotifySystem>(controls);
  };
  VaultWatchers watchers(settings);
  auto recent = std::make_shared<fs::RecentWrites>();
  tarnwick::testing::HeadlessApp app({});
  auto watched = watch_vault(handle->id, app, *registry, watchers, *recent);
  ASSERT_FALSE(watched.has_value());
  EXPECT_EQ(watched.error().kind(), fs::FsError::Kind::io);
  // The detail must name the kernel setting that limits watches, so the user can tell what to
  // raise.
  EXPECT_NE(watched.error().detail().find("fs.inotify.max_user_watches"), std::string::npos);
  // A failed start must leave no entry behind; otherwise the vault would count as watched without
  // being so.
  EXPECT_FALSE(watchers.watching(handle->id));

  // A later attempt tries again.
  controls->watch_budget = -1;
  EXPECT_TRUE(watch_vault(handle->id, app, *registry, watchers, *recent).has_value());
  EXPECT_TRUE(watchers.watching(handle->id));
}

}  // namespace
}  // namespace tarnwick::watch
