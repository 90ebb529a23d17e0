// The stash, worktree and submodule commands through the real command table:
// argument reading, both vault ids of "git_add_worktree", the JSON records,
// a checkout added into a watched vault, and opening a checkout as a vault.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "git_fixture.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;

class StashWorktreeCommandsTest : public testing::GitShellTest {
 protected:
  // The base SetUp runs first, since registering a vault needs the shell it prepares. The commit
  // comes before the registration, so every test starts from a vault with one commit and a clean
  // a.md.
  void SetUp() override {
    GitShellTest::SetUp();
    // A failed ASSERT inside the base SetUp leaves only that function, so without this check the
    // code below would go on with a half-built shell.
    if (HasFatalFailure())
      return;
    repo_.write("a.md", "a\n");
    repo_.commit("first");
    vault_ = register_vault(repo_.root());
  }

  // The error object of failures that carry no code of their own: "code" is present but null.
  // Comparing whole objects therefore also proves that no code was set.
  static Json plain(const std::string& message) {
    return {{"code", nullptr}, {"message", message}};
  }

  Repo repo_{"commands-vault"};
  std::string vault_;
};

TEST_F(StashWorktreeCommandsTest, EveryCommandResolvesItsVaultFirst) {
  const Json unavailable = plain("vault unavailable: no-such-vault");
  // Each call is complete and well-formed apart from its vault id, so the vault is what it fails
  // on. "git_add_worktree" gets the real vault_ as destination, because a bad destination would be
  // reported in place of the bad vault.
  const std::pair<const char*, Json> calls[] = {
      {"git_stashes", {{"vault", "no-such-vault"}}},
      {"git_create_stash", {{"vault", "no-such-vault"}, {"includeUntracked", false}}},
      {"git_apply_stash",
       {{"vault", "no-such-vault"}, {"identifier", "stash@{0}"}, {"dropAfterApply", false}}},
      {"git_drop_stash", {{"vault", "no-such-vault"}, {"identifier", "stash@{0}"}}},
      {"git_worktrees", {{"vault", "no-such-vault"}}},
      {"git_add_worktree",
       {{"vault", "no-such-vault"},
        {"destination", vault_},
        {"branch", "b"},
        {"createBranch", true}}},
      {"git_remove_worktree", {{"vault", "no-such-vault"}, {"path", "/x"}, {"force", false}}},
      {"git_worktree_handle", {{"vault", "no-such-vault"}, {"path", "/x"}}},
      {"git_submodules", {{"vault", "no-such-vault"}}},
      {"git_update_submodules", {{"vault", "no-such-vault"}, {"path", nullptr}}},
  };
  for (const auto& [command, args] : calls)
    EXPECT_EQ(failure(command, args), unavailable) << command;

  // The destination is resolved before the repository's own vault.
  EXPECT_EQ(failure("git_add_worktree", {{"vault", "no-such-vault"},
                                         {"destination", "no-such-destination"},
                                         {"branch", "b"},
                                         {"createBranch", true}}),
            plain("vault unavailable: no-such-destination"));
  // A registered folder gets past the vault lookup, so the failure now comes from opening the
  // repository and carries a code instead of null.
  const std::string plain_folder = register_vault(testing::fresh_folder("not-a-repo"));
  EXPECT_EQ(failure("git_stashes", {{"vault", plain_folder}})["code"], "notARepository");
}

TEST_F(StashWorktreeCommandsTest, ArgumentsAreReadBeforeAnythingRuns) {
  // Argument errors arrive as a bare JSON string, not as an object with code and message. That
  // difference in type is what the is_string checks below rely on.
  EXPECT_EQ(failure("git_apply_stash", {{"vault", vault_}, {"dropAfterApply", true}}),
            Json("invalid args `identifier` for command `git_apply_stash`: command "
                 "git_apply_stash missing required key identifier"));
  EXPECT_TRUE(failure("git_create_stash", {{"vault", vault_}}).is_string());
  // The number 1 does not pass for true: an optional flag may be left out, but a value of the
  // wrong type is still refused.
  EXPECT_TRUE(failure("git_create_stash",
                      {{"vault", vault_}, {"includeUntracked", false}, {"stagedOnly", 1}})
                  .is_string());
  EXPECT_TRUE(failure("git_remove_worktree", {{"vault", vault_}, {"path", "/x"}}).is_string());
  // "path" may be null or absent here, as the submodule test shows, but a number is an error and
  // is not read as "update all".
  EXPECT_TRUE(failure("git_update_submodules", {{"vault", vault_}, {"path", 3}}).is_string());
}

TEST_F(StashWorktreeCommandsTest, StashesRoundTrip) {
  EXPECT_EQ(ok("git_stashes", {{"vault", vault_}}), Json::array());

  // "stagedOnly" missing, null and false are the ordinary stash.
  for (const std::optional<Json>& staged_only :
       {std::optional<Json>(), std::optional<Json>(nullptr), std::optional<Json>(false)}) {
    // The stash before this one put a.md back to its committed text, so each round needs a new
    // change. The length of the stash listing grows with each stash, which gives every round
    // different content.
    repo_.write("a.md", "changed " + std::to_string(repo_.git("stash list").size()) + "\n");
    // The spaces around the message are deliberate: the listing below expects "On main: Halfway",
    // so they must have been trimmed.
    Json args = {{"vault", vault_}, {"message", " Halfway "}, {"includeUntracked", false}};
    // An empty optional leaves the key out altogether, while an optional holding nullptr sends an
    // explicit JSON null. Both have to act like false.
    if (staged_only)
      args["stagedOnly"] = *staged_only;
    // The command answers with the status after stashing, where a.md no longer counts as changed.
    EXPECT_EQ(ok("git_create_stash", args)["unstagedCount"], 0);
  }
  Json listed = ok("git_stashes", {{"vault", vault_}});
  ASSERT_EQ(listed.size(), 3u);
  // Git prints the author time in seconds and the record holds milliseconds, so 1700000000 becomes
  // 1700000000000. Taking 40 characters of the rev-parse output cuts off its newline.
  EXPECT_EQ(
      listed[0],
      Json::parse(
          R"({"id":"stash@{0}","commitId":")" + repo_.git("rev-parse stash@{0}").substr(0, 40) +
          R"(","message":"On main: Halfway","createdAt":)" +
          std::to_string(std::stoll(repo_.git("log -1 --format=%at stash@{0}")) * 1000) + "}"));

  // A stash of the staged changes takes the staged change alone, whatever
  // the untracked flag says: the untracked file stays where it is.
  for (const bool include_untracked : {false, true}) {
    SCOPED_TRACE(include_untracked);
    repo_.write("a.md", "staged " + std::to_string(include_untracked) + "\n");
    repo_.git("add a.md");
    repo_.write("new.md", "untracked\n");
    // No message is given, so the stash gets the default text checked on the next line.
    ok("git_create_stash",
       {{"vault", vault_}, {"includeUntracked", include_untracked}, {"stagedOnly", true}});
    EXPECT_EQ(repo_.git("stash list -1 --format=%gs"), "On main: Tarnwick work in progress\n");
    // With --include-untracked git would also name new.md if the stash had stored it, so "a.md"
    // alone proves that it was left out.
    EXPECT_EQ(repo_.git("stash show --include-untracked --name-only stash@{0}"), "a.md\n");
    EXPECT_EQ(repo_.git("status --porcelain"), "?? new.md\n");
  }
  // Three ordinary stashes and two of staged changes make five, numbered from the newest at 0.
  EXPECT_EQ(repo_.git("stash list --format=%gd"),
            "stash@{0}\nstash@{1}\nstash@{2}\nstash@{3}\nstash@{4}\n");
  // With the leftover untracked file gone, a.md is the one path that the apply below can change.
  std::filesystem::remove(repo_.root() / "new.md");

  EXPECT_EQ(
      failure("git_apply_stash",
              {{"vault", vault_}, {"identifier", "stash@{9}"}, {"dropAfterApply", false}}),
      Json::parse(R"({"code":"noStashFound","message":"Stash ‘stash@{9}’ does not exist."})"));
  // The newest stash was made from a staged change, yet it comes back as an unstaged one. Dropping
  // it afterwards leaves four stashes.
  Json applied = ok("git_apply_stash",
                    {{"vault", vault_}, {"identifier", "stash@{0}"}, {"dropAfterApply", true}});
  EXPECT_EQ(applied["unstagedCount"], 1);
  // The answer is the list after the drop: four less one is three. Git renumbers the later
  // stashes, so the ids run from 0 without a gap and any id read earlier may now mean another
  // stash.
  Json remaining = ok("git_drop_stash", {{"vault", vault_}, {"identifier", "stash@{2}"}});
  EXPECT_EQ(remaining.size(), 3u);
  EXPECT_EQ(repo_.git("stash list --format=%gd"), "stash@{0}\nstash@{1}\nstash@{2}\n");
  EXPECT_TRUE(repo_.fsck_clean());
}

TEST_F(StashWorktreeCommandsTest, AddAWorktreeIntoAWatchedVaultAndOpenIt) {
  // The destination is registered while still empty, because the command takes a vault id and not
  // a path.
  const auto destination = testing::fresh_folder("checkout");
  const std::string destination_vault = register_vault(destination);
  // Shared with the listener, which the watcher thread may still call after
  // the test body has returned.
  struct Changes {
    std::mutex mutex;
    std::set<std::string> paths;
  };
  const auto changes = std::make_shared<Changes>();
  // Events come for other vaults too, so the listener keeps just the paths reported for the
  // destination.
  shell_->app().on_event([changes, destination_vault](const tarnwick::testing::Event& event) {
    if (event.name != "vault:changed" || event.payload["vault"] != destination_vault)
      return;
    std::lock_guard lock(changes->mutex);
    for (const auto& path : event.payload["paths"])
      changes->paths.insert(path.get<std::string>());
  });
  // Polls every 50 milliseconds for up to 20 seconds, since watcher events arrive at their own
  // pace. The inner block releases the lock before the sleep; held through it, the lock would keep
  // the listener from adding the path being waited for.
  const auto seen = [&](const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(changes->mutex);
        if (changes->paths.contains(path))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // The listener is in place before the watch starts, and the watch before the checkout, so the
  // first events cannot slip by unrecorded.
  ok("watch_vault", {{"vault", destination_vault}});

  Json added = ok("git_add_worktree", {{"vault", vault_},
                                       {"destination", destination_vault},
                                       {"branch", "drafts"},
                                       {"createBranch", true}});
  // The answer is the whole list after the addition, with the asking vault's own checkout at index
  // 0 and the new one at index 1.
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[1], Json::parse(R"({"path":")" + destination.string() +
                                  R"(","branch":"drafts","commitId":")" +
                                  repo_.git("rev-parse HEAD").substr(0, 40) +
                                  R"(","isPrimary":false,"isMissing":false,"isLocked":false})"));
  EXPECT_EQ(ok("git_worktrees", {{"vault", vault_}}), added);
  // The checkout's files arrive as outside changes, and the watch on the
  // folder keeps working after the checkout.
  EXPECT_TRUE(seen("a.md"));
  // This file is never committed, which is also why the unforced removal further down is refused.
  testing::write_file(destination, "later.md", "later\n");
  EXPECT_TRUE(seen("later.md"));

  // Only a path exactly as listed opens as a vault.
  for (const std::string& near :
       {destination.string() + "/", destination.string() + "/.", (destination / "..").string(),
        testing::fresh_folder("elsewhere").string()}) {
    EXPECT_EQ(failure("git_worktree_handle", {{"vault", vault_}, {"path", near}}),
              plain("That folder is not a worktree of this repository."))
        << near;
  }
  // The folder was registered at the start, so opening it hands back the existing vault id and
  // does not create a second one.
  Json handle = ok("git_worktree_handle", {{"vault", vault_}, {"path", destination.string()}});
  EXPECT_EQ(handle, Json::parse(R"({"id":")" + destination_vault + R"(","displayName":")" +
                                destination.filename().string() + R"(","location":")" +
                                destination.string() + R"("})"));
  EXPECT_EQ(ok("git_worktree_handle", {{"vault", vault_}, {"path", repo_.root().string()}})["id"],
            vault_);

  // From the checkout's own vault, the checkout comes first.
  Json from_checkout = ok("git_worktrees", {{"vault", destination_vault}});
  // "isPrimary" follows the vault that asks: the linked checkout is primary here, though the same
  // folder was listed as not primary from vault_.
  ASSERT_EQ(from_checkout.size(), 2u);
  EXPECT_EQ(from_checkout[0]["path"], destination.string());
  EXPECT_EQ(from_checkout[0]["isPrimary"], true);
  EXPECT_EQ(from_checkout[1]["path"], repo_.root().string());

  EXPECT_EQ(failure("git_remove_worktree",
                    {{"vault", vault_}, {"path", destination.string()}, {"force", false}}),
            plain("That checkout has files Git is not tracking that are not committed."));
  // Forcing discards later.md along with the folder, and the answer lists the one checkout that
  // remains.
  Json removed = ok("git_remove_worktree",
                    {{"vault", vault_}, {"path", destination.string()}, {"force", true}});
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(destination));
  EXPECT_TRUE(repo_.fsck_clean());
}

TEST_F(StashWorktreeCommandsTest, ACheckoutMadeByGitOpensAsOneVault) {
  const auto place = testing::fresh_folder("places");
  // Git creates the folder itself, so no vault is registered for it when the handle is first asked
  // for. The quotes keep the path one shell word.
  repo_.git("worktree add -q -b side '" + (place / "side").string() + "'");
  Json handle = ok("git_worktree_handle", {{"vault", vault_}, {"path", (place / "side").string()}});
  EXPECT_EQ(handle["displayName"], "side");
  EXPECT_EQ(registry().root(handle["id"].get<std::string>()).value(), place / "side");
  // Asking again must give the same handle, id included; a new id would mean the folder had been
  // registered twice.
  EXPECT_EQ(ok("git_worktree_handle", {{"vault", vault_}, {"path", (place / "side").string()}}),
            handle);
}

TEST_F(StashWorktreeCommandsTest, SubmodulesListAndUpdateAll) {
  Repo library("library");
  library.write("lib.md", "lib\n");
  library.commit("lib");
  // Git refuses local paths as submodule sources by default, and the -c setting lifts that for
  // this one command.
  repo_.git("-c protocol.file.allow=always submodule add -q '" + library.root().string() + "' lib");
  repo_.commit("with lib");
  const auto clones = testing::fresh_folder("clones");
  // A plain clone records the submodule without fetching it, which gives the uninitialised state
  // that the first listing expects.
  ASSERT_EQ(testing::run_in(clones, "git clone -q '" + repo_.root().string() + "' clone").status,
            0);
  const std::string clone = register_vault(clones / "clone");
  // A line of "ls-files -s" starts with a six-digit mode and a space, so the 40-character commit
  // id begins at offset 7.
  const std::string recorded = repo_.git("ls-files -s lib").substr(7, 40);

  EXPECT_EQ(ok("git_submodules", {{"vault", clone}}),
            Json::parse(R"([{"path":"lib","commitId":")" + recorded +
                        R"(","describedVersion":null,"isInitialized":false,)"
                        R"("hasUncommittedChanges":false}])"));
  // A null path updates every submodule. The library has no tags, so its described version is just
  // the first seven characters of the commit id.
  EXPECT_EQ(ok("git_update_submodules", {{"vault", clone}, {"path", nullptr}}),
            Json::parse(R"([{"path":"lib","commitId":")" + recorded + R"(","describedVersion":")" +
                        recorded.substr(0, 7) +
                        R"(","isInitialized":true,"hasUncommittedChanges":false}])"));
  // Leaving "path" out works like null, and updating again when everything is current still
  // returns the full list.
  EXPECT_EQ(ok("git_update_submodules", {{"vault", clone}}).size(), 1u);
  EXPECT_EQ(failure("git_update_submodules", {{"vault", clone}, {"path", "other"}}),
            plain("There is no submodule at ‘other’."));
}

}  // namespace
}  // namespace tarnwick::git
