// The remote list and its changes through the real command table, with the
// git CLI reading the configuration back.
#include <gtest/gtest.h>

#include "git_fixture.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;

using RemoteListTest = testing::GitShellTest;

// Exercises the commands that list, add, update, remove and configure remotes, comparing their
// JSON replies with entries built by remote() and the stored configuration with what config()
// reads through the git CLI. Refusals are table-driven: each row's arguments get the vault id, and
// the expected error is matched against the reply. The last tests cover commands that need a
// remote, and a pull strategy that is rejected before the vault is looked up.
Json remote(const char* name, const std::string& fetch, const std::string& push) {
  return {{"name", name}, {"fetchUrl", fetch}, {"pushUrl", push}};
}

// Goes through try_git because a missing key makes git exit non-zero. For a key with several
// values --get gives only the last, so refspec lists are read with --get-all instead.
std::string config(const Repo& repo, const std::string& key) {
  return repo.try_git("config --get " + key).output;
}

TEST_F(RemoteListTest, AddListUpdateAndRemove) {
  Repo repo("remotes");
  const std::string id = register_vault(repo.root());
  EXPECT_EQ(ok("git_remotes", {{"vault", id}}), Json::array());

  // The address is stored trimmed, with libgit2's default fetch refspec.
  EXPECT_EQ(ok("git_add_remote", {{"vault", id}, {"name", "origin"}, {"url", "  /srv/a.git \t"}}),
            Json::array({remote("origin", "/srv/a.git", "/srv/a.git")}));
  EXPECT_EQ(config(repo, "remote.origin.url"), "/srv/a.git\n");
  EXPECT_EQ(config(repo, "remote.origin.fetch"), "+refs/heads/*:refs/remotes/origin/*\n");
  // Adding a name that is taken fails with a null code; the wording is left open, but the message
  // has to mention the remote.
  Json second = failure("git_add_remote", {{"vault", id}, {"name", "origin"}, {"url", "/b"}});
  EXPECT_EQ(second["code"], nullptr);
  EXPECT_NE(second["message"].get<std::string>().find("origin"), std::string::npos);

  repo.git("remote add backup /srv/b.git");
  // With its own push address, backup shows that the two addresses are reported separately; origin
  // was given one address, which is listed for both.
  repo.git("remote set-url --push backup /srv/b-push.git");
  // In libgit2's order, which is by name.
  EXPECT_EQ(ok("git_remotes", {{"vault", id}}),
            Json::array({remote("backup", "/srv/b.git", "/srv/b-push.git"),
                         remote("origin", "/srv/a.git", "/srv/a.git")}));

  // An absent, null or blank push address leaves the push address as it was;
  // a given one is stored trimmed, even one that begins with "-".
  const Json keep[] = {Json::object(), Json{{"pushUrl", nullptr}}, Json{{"pushUrl", "  "}}};
  for (const Json& extra : keep) {
    Json args = {{"vault", id}, {"name", "backup"}, {"fetchUrl", " /srv/c.git "}};
    // Overlays the variant on the common arguments: the empty object leaves pushUrl out, the
    // others set it to null or blanks. The padded fetchUrl is also checked for trimming in each
    // round.
    args.update(extra);
    ok("git_update_remote", args);
    EXPECT_EQ(config(repo, "remote.backup.url"), "/srv/c.git\n");
    EXPECT_EQ(config(repo, "remote.backup.pushurl"), "/srv/b-push.git\n") << json::dump(extra);
  }
  // The reply is the whole list, and [0] is backup because it sorts ahead of origin.
  EXPECT_EQ(
      ok("git_update_remote",
         {{"vault", id}, {"name", "backup"}, {"fetchUrl", "/srv/c.git"}, {"pushUrl", " -odd "}})[0],
      remote("backup", "/srv/c.git", "-odd"));

  EXPECT_EQ(ok("git_remove_remote", {{"vault", id}, {"name", "backup"}}),
            Json::array({remote("origin", "/srv/a.git", "/srv/a.git")}));
  EXPECT_NE(repo.try_git("config --get remote.backup.url").status, 0);
}

TEST_F(RemoteListTest, RefusalsChangeNothing) {
  Repo repo("refusals");
  repo.git("remote add origin /srv/a.git");
  const std::string id = register_vault(repo.root());
  // Taken after the vault is registered, so that only the refused commands can account for a
  // difference.
  const std::string before = repo.git("config --list --local");
  // The explicit length of 7 keeps the embedded NUL. Built from the bare literal, the string would
  // end at "or", which is a valid name.
  const std::string nul_name("or\0igin", 7);
  struct Case {
    const char* command;
    Json args;
    // Null stands for the message that quotes nul_name, since a C string would be cut off at its
    // NUL.
    const char* message;
  };
  // " -uevil" has to be refused for its dash even though a space comes first, so the check must
  // see the trimmed address. The push address with a NUL comes with a good fetchUrl, so storing
  // "/x" before checking pushUrl would show up as a changed configuration.
  const Case cases[] = {
      {"git_add_remote",
       {{"name", "-x"}, {"url", "/a"}},
       "\u2018-x\u2019 is not a valid Git remote name."},
      {"git_add_remote",
       {{"name", "a..b"}, {"url", "/a"}},
       "\u2018a..b\u2019 is not a valid Git remote name."},
      {"git_add_remote",
       {{"name", ""}, {"url", "/a"}},
       "\u2018\u2019 is not a valid Git remote name."},
      {"git_add_remote", {{"name", nul_name}, {"url", "/a"}}, nullptr},
      {"git_add_remote", {{"name", "b"}, {"url", "   "}}, "Connect a Git remote before syncing."},
      {"git_add_remote",
       {{"name", "b"}, {"url", " -uevil"}},
       "That is not a valid Git remote address."},
      {"git_add_remote",
       {{"name", "b"}, {"url", std::string("/a\0b", 4)}},
       "That is not a valid Git remote address."},
      {"git_update_remote",
       {{"name", "origin"}, {"fetchUrl", " "}},
       "Connect a Git remote before syncing."},
      {"git_update_remote",
       {{"name", "nope"}, {"fetchUrl", "/x"}},
       "This vault has no remote named \u2018nope\u2019."},
      {"git_update_remote",
       {{"name", "origin"}, {"fetchUrl", "/x"}, {"pushUrl", std::string("/p\0q", 4)}},
       "That is not a valid Git remote address."},
      {"git_remove_remote", {{"name", "nope"}}, "This vault has no remote named \u2018nope\u2019."},
      {"git_configure_remote", {{"url", ""}}, "Connect a Git remote before syncing."},
      {"git_verify_remote_url", {{"url", "-x"}}, "That is not a valid Git remote address."},
  };
  for (const Case& test : cases) {
    Json args = test.args;
    args["vault"] = id;
    const Json error = failure(test.command, args);
    EXPECT_EQ(error["code"], nullptr) << test.command << " " << json::dump(args);
    if (test.message != nullptr)
      EXPECT_EQ(error["message"], test.message) << test.command << " " << json::dump(args);
    else
      EXPECT_EQ(error["message"], "\u2018" + nul_name + "\u2019 is not a valid Git remote name.");
  }
  // A single comparison covers all the cases: a write by any of them shows here, though not which
  // one made it.
  EXPECT_EQ(repo.git("config --list --local"), before);
}

TEST_F(RemoteListTest, ConfigureRemoteCreatesOrRepointsOrigin) {
  Repo repo("configure");
  const std::string id = register_vault(repo.root());
  Json status = ok("git_configure_remote", {{"vault", id}, {"url", " /srv/first.git "}});
  EXPECT_EQ(status["remoteName"], "origin");
  EXPECT_EQ(status["remoteUrl"], "/srv/first.git");
  // A second refspec tells repointing from recreating: if origin were removed and added again,
  // this line would be lost and the --get-all check below would fail.
  repo.git("config --add remote.origin.fetch +refs/tags/*:refs/tags/*");
  ok("git_configure_remote", {{"vault", id}, {"url", "/srv/second.git"}});
  EXPECT_EQ(config(repo, "remote.origin.url"), "/srv/second.git\n");
  EXPECT_EQ(repo.git("config --get-all remote.origin.fetch"),
            "+refs/heads/*:refs/remotes/origin/*\n+refs/tags/*:refs/tags/*\n");
}

TEST_F(RemoteListTest, OperationsWithoutARemoteAskForOne) {
  Repo repo("no-remote");
  repo.write("a.md", "a\n");
  // With a commit in place, an unborn branch cannot be the reason for a refusal.
  repo.commit("first");
  const std::string id = register_vault(repo.root());
  const char* connect = "Connect a Git remote before syncing.";
  // Even the rows that name origin expect the request to connect a remote, because the repository
  // has none at all. Once some remote exists, an unknown name gets the "no remote named" message
  // instead, as checked after the loop.
  const std::pair<const char*, Json> cases[] = {
      {"git_remote_tags", {{"remote", "origin"}}},
      {"git_delete_remote_tag", {{"name", "v1"}, {"remote", "origin"}}},
      {"git_delete_remote_branch", {{"name", "main"}}},
      {"git_push_tags", Json::object()},
      {"git_push", {{"forceWithLease", false}}},
      {"git_push_branches", {{"branches", {"main"}}}},
      {"git_fetch", Json::object()},
      {"git_pull", {{"strategy", "merge"}}},
  };
  for (const auto& [command, extra] : cases) {
    Json args = extra;
    args["vault"] = id;
    EXPECT_EQ(failure(command, args), Json({{"code", nullptr}, {"message", connect}})) << command;
  }
  // A named remote that does not exist is refused before any network access.
  repo.git("remote add origin /nowhere/at/all.git");
  EXPECT_EQ(failure("git_remote_tags", {{"vault", id}, {"remote", "upstream"}})["message"],
            "This vault has no remote named \u2018upstream\u2019.");
  EXPECT_EQ(failure("git_fetch", {{"vault", id}, {"remote", "upstream"}})["message"],
            "This vault has no remote named \u2018upstream\u2019.");
}

// The vault id is unknown too, so getting the strategy error shows which check runs first. The
// names are matched exactly: "Merge" and "REBASE" fail on case, "fastForward" lacks the "Only",
// and an empty string is refused like the others.
TEST_F(RemoteListTest, PullStrategyIsCheckedBeforeTheVault) {
  for (const char* strategy : {"Merge", "fastForward", "", "REBASE"}) {
    EXPECT_EQ(failure("git_pull", {{"vault", "no-such-vault"}, {"strategy", strategy}}),
              Json({{"code", nullptr},
                    {"message", std::string("\u2018") + strategy +
                                    "\u2019 is not a pull strategy Tarnwick knows."}}));
  }
}

}  // namespace
}  // namespace tarnwick::git
