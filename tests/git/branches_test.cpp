// Branches and tags through the command table, with the git CLI as the
// oracle: the list order and counts, the name checks, creating, deleting,
// renaming and checking out branches without losing local work, and tags.
#include <gtest/gtest.h>

#include "git_fixture.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;

using GitBranchesTest = testing::GitShellTest;

std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> names;
  for (const auto& entry : list)
    names.push_back(entry["name"].get<std::string>());
  return names;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

TEST_F(GitBranchesTest, ListOrderUpstreamCountsAndCurrent) {
  Repo repo("list");
  repo.write("a.md", "a\n");
  const std::string base = repo.commit("base");
  for (const char* name : {"alpha", "Beta", "gamma", "Gamma"})
    repo.git(std::string("branch ") + name);
  // origin/main has two commits of its own, main three.
  repo.write("r.md", "1\n");
  repo.commit("r1");
  repo.write("r.md", "2\n");
  const std::string remote_tip = repo.commit("r2");
  repo.git("reset -q --hard " + base);
  for (int i = 0; i < 3; ++i) {
    repo.write("m.md", std::to_string(i));
    repo.commit("m" + std::to_string(i));
  }
  repo.git("update-ref refs/remotes/origin/main " + remote_tip);
  repo.git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
  repo.git("config remote.origin.url /nowhere");
  repo.git("config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'");
  repo.git("branch -q --set-upstream-to=origin/main main");
  std::string id = register_vault(repo.root());

  Json list = ok("git_branches", {{"vault", id}});
  // Names equal but for letter case keep the walk's (byte) order.
  EXPECT_EQ(names_of(list),
            (std::vector<std::string>{"main", "alpha", "Beta", "Gamma", "gamma", "origin/main"}));
  const std::string counts = repo.git("rev-list --left-right --count main...origin/main");
  EXPECT_EQ(counts, "3\t2\n");
  EXPECT_EQ(list[0], Json::parse(R"({"name":"main","isCurrent":true,"isRemote":false,)"
                                 R"("upstream":"origin/main","aheadCount":3,"behindCount":2,)"
                                 R"("commitId":")" +
                                 trimmed(repo.git("rev-parse main")) + R"("})"));
  EXPECT_EQ(list[1]["upstream"], nullptr);
  EXPECT_EQ(list[1]["aheadCount"], 0);
  EXPECT_EQ(list[5]["isRemote"], true);
  EXPECT_EQ(list[5]["upstream"], nullptr);
  EXPECT_EQ(list[5]["commitId"], remote_tip);

  ok("git_checkout_detached", {{"vault", id}, {"reference", "HEAD~1"}});
  for (const auto& branch : ok("git_branches", {{"vault", id}}))
    EXPECT_EQ(branch["isCurrent"], false) << branch["name"];
}

TEST_F(GitBranchesTest, NamesAreCheckedBeforeAnythingIsWritten) {
  Repo repo("names");
  repo.write("a.md", "a\n");
  repo.commit("base");
  std::string id = register_vault(repo.root());
  const std::string refs = repo.git("for-each-ref");

  for (std::string name : {std::string("-x"), std::string("a b"), std::string("a..b"),
                           std::string("a\0b", 3), std::string(""), std::string("x.lock")}) {
    Json refused =
        failure("git_create_branch", {{"vault", id}, {"name", name}, {"checkout", false}});
    EXPECT_EQ(refused, Json({{"code", "invalidBranchName"},
                             {"message", "\u2018" + name + "\u2019 is not a valid branch name."}}))
        << name;
    EXPECT_EQ(failure("git_rename_branch", {{"vault", id}, {"oldName", "main"}, {"newName", name}}),
              refused);
    Json tag = failure("git_create_tag", {{"vault", id}, {"name", name}});
    EXPECT_EQ(tag["code"], "badRevision") << name;
    EXPECT_EQ(tag["message"], "\u2018" + name + "\u2019 is not a valid tag name.");
  }
  // A deleted tag's name is checked as given: blanks around it are refused.
  EXPECT_EQ(failure("git_delete_tag", {{"vault", id}, {"name", " v1 "}}),
            Json::parse(R"({"code":"badRevision","message":"‘ v1 ’ is not a valid tag name."})"));
  // A NUL would cut the name short for libgit2: never "main" in disguise.
  EXPECT_EQ(failure("git_checkout_branch",
                    {{"vault", id}, {"name", std::string("main\0x", 6)}, {"force", false}})["code"],
            "badRevision");
  EXPECT_EQ(failure("git_create_branch", {{"vault", id},
                                          {"name", "b"},
                                          {"startPoint", std::string("HEAD\0~9", 7)},
                                          {"checkout", false}})["code"],
            "badRevision");
  EXPECT_EQ(repo.git("for-each-ref"), refs);
}

TEST_F(GitBranchesTest, CreateFromStartPoints) {
  Repo empty("unborn");
  std::string unborn = register_vault(empty.root());
  EXPECT_EQ(failure("git_create_branch", {{"vault", unborn}, {"name", "x"}, {"checkout", false}}),
            Json::parse(R"({"code":"noCommitsYet","message":"Commit something before branching )"
                        R"(from it."})"));

  Repo repo("create");
  repo.write("a.md", "1\n");
  const std::string first = repo.commit("one");
  repo.write("a.md", "2\n");
  const std::string second = repo.commit("two");
  std::string id = register_vault(repo.root());

  ok("git_create_branch",
     {{"vault", id}, {"name", "blank"}, {"startPoint", "  "}, {"checkout", false}});
  ok("git_create_branch",
     {{"vault", id}, {"name", "older"}, {"startPoint", " HEAD~1 "}, {"checkout", false}});
  EXPECT_EQ(trimmed(repo.git("rev-parse blank older")), second + "\n" + first);
  EXPECT_EQ(
      failure("git_create_branch",
              {{"vault", id}, {"name", "x"}, {"startPoint", "nope"}, {"checkout", false}})["code"],
      "badRevision");
  EXPECT_EQ(
      failure("git_create_branch", {{"vault", id}, {"name", "older"}, {"checkout", false}})["code"],
      "branchAlreadyExists");
  Json switched =
      ok("git_create_branch",
         {{"vault", id}, {"name", "topic"}, {"startPoint", "older"}, {"checkout", true}});
  EXPECT_EQ(switched["branch"], "topic");
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "1\n");
  EXPECT_EQ(trimmed(repo.git("symbolic-ref HEAD")), "refs/heads/topic");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST_F(GitBranchesTest, DeleteRefusesTheCurrentAndUnmergedBranches) {
  Repo repo("delete");
  repo.write("a.md", "a\n");
  repo.commit("base");
  repo.git("branch merged");
  repo.git("checkout -q -b own");
  repo.write("own.md", "own\n");
  repo.commit("own work");
  repo.git("branch pushed");
  repo.git("update-ref refs/remotes/origin/pushed pushed");
  repo.git("config remote.origin.url /nowhere");
  repo.git("config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'");
  repo.git("config branch.pushed.remote origin");
  repo.git("config branch.pushed.merge refs/heads/pushed");
  repo.git("checkout -q main");
  std::string id = register_vault(repo.root());

  const Json on_it = Json::parse(R"({"code":null,"message":"‘main’ is the branch you are on. )"
                                 R"(Switch to another one first."})");
  EXPECT_EQ(failure("git_delete_branch", {{"vault", id}, {"name", "main"}, {"force", true}}),
            on_it);
  EXPECT_EQ(failure("git_delete_branch", {{"vault", id}, {"name", "own"}, {"force", false}}),
            Json::parse(R"({"code":"branchNotFullyMerged","message":"Branch ‘own’ is not fully )"
                        R"(merged."})"));
  EXPECT_EQ(
      failure("git_delete_branch", {{"vault", id}, {"name", "ghost"}, {"force", false}})["code"],
      "badRevision");
  ok("git_delete_branch", {{"vault", id}, {"name", "merged"}, {"force", false}});
  // Contained in its upstream, though not in HEAD.
  ok("git_delete_branch", {{"vault", id}, {"name", "pushed"}, {"force", false}});
  ok("git_delete_branch", {{"vault", id}, {"name", "own"}, {"force", true}});
  EXPECT_EQ(repo.git("branch --format='%(refname:short)'"), "main\n");
  EXPECT_EQ(repo.try_git("config --get-regexp '^branch\\.pushed'").output, "");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST_F(GitBranchesTest, RenameKeepsReflogAndUpstreamAsGitDoes) {
  std::vector<std::unique_ptr<Repo>> twins;
  for (const char* name : {"rename", "rename-twin"}) {
    auto repo = std::make_unique<Repo>(name);
    repo->write("a.md", "a\n");
    repo->commit("base");
    repo->git("checkout -q -b topic");
    repo->write("a.md", "b\n");
    repo->commit("more");
    repo->git("update-ref refs/remotes/origin/topic topic");
    repo->git("config remote.origin.url /nowhere");
    repo->git("config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'");
    repo->git("branch -q --set-upstream-to=origin/topic");
    twins.push_back(std::move(repo));
  }
  const Repo& ours = *twins[0];
  const Repo& twin = *twins[1];
  std::string id = register_vault(ours.root());
  Json renamed =
      ok("git_rename_branch", {{"vault", id}, {"oldName", "topic"}, {"newName", "done"}});
  twin.git("branch -m topic done");

  EXPECT_EQ(renamed["branch"], "done");
  EXPECT_EQ(renamed["upstream"], "origin/topic");
  for (const Repo* repo : {&ours, &twin}) {
    EXPECT_EQ(trimmed(repo->git("symbolic-ref HEAD")), "refs/heads/done");
    EXPECT_EQ(trimmed(repo->git("config branch.done.merge")), "refs/heads/topic");
    EXPECT_NE(repo->try_git("rev-parse --verify -q topic").status, 0);
  }
  // The branch's history of moves comes along, one entry more for the rename.
  EXPECT_EQ(ours.git("reflog show --format=%s done"), "more\nmore\nbase\n");
  EXPECT_EQ(ours.git("reflog show --format=%s done"), twin.git("reflog show --format=%s done"));
  EXPECT_EQ(ours.git("reflog show --format=%gs done | tail -2"),
            twin.git("reflog show --format=%gs done | tail -2"));

  EXPECT_EQ(failure("git_rename_branch",
                    {{"vault", id}, {"oldName", "done"}, {"newName", "main"}})["code"],
            "branchAlreadyExists");
  EXPECT_EQ(
      failure("git_rename_branch", {{"vault", id}, {"oldName", "gone"}, {"newName", "x"}})["code"],
      "badRevision");
  EXPECT_TRUE(ours.fsck_clean());
}

// Switching branches keeps what git keeps: unrelated edits, staged changes
// and untracked files; a change the switch would overwrite stops it with
// HEAD and every file where they were.
TEST_F(GitBranchesTest, CheckoutKeepsLocalWorkAsGitDoes) {
  std::vector<std::unique_ptr<Repo>> twins;
  for (const char* name : {"switch", "switch-twin"}) {
    auto repo = std::make_unique<Repo>(name);
    repo->write("shared.md", "base\n");
    repo->write("edited.md", "base\n");
    repo->write("staged.md", "base\n");
    repo->commit("base");
    repo->git("checkout -q -b other");
    repo->write("shared.md", "other\n");
    repo->write("only-other.md", "other\n");
    repo->commit("other");
    repo->git("checkout -q main");
    repo->write("edited.md", "my edit\n");
    repo->write("staged.md", "staged edit\n");
    repo->git("add staged.md");
    repo->write("staged.md", "staged edit, then more\n");
    repo->write("new.md", "untracked\n");
    twins.push_back(std::move(repo));
  }
  const Repo& ours = *twins[0];
  const Repo& twin = *twins[1];
  std::string id = register_vault(ours.root());

  ok("git_checkout_branch", {{"vault", id}, {"name", "other"}, {"force", false}});
  twin.git("checkout -q other");
  EXPECT_EQ(testing::local_work(ours), testing::local_work(twin));
  EXPECT_EQ(ours.git("symbolic-ref HEAD"), "refs/heads/other\n");

  // Back on main, an edit of the file the switch rewrites blocks it.
  ok("git_checkout_branch", {{"vault", id}, {"name", "main"}, {"force", false}});
  twin.git("checkout -q main");
  ours.write("shared.md", "mine\n");
  twin.write("shared.md", "mine\n");
  const std::string before = testing::local_work(ours);
  EXPECT_EQ(
      failure("git_checkout_branch", {{"vault", id}, {"name", "other"}, {"force", false}})["code"],
      "mergeConflict");
  EXPECT_NE(twin.try_git("checkout -q other").status, 0);
  EXPECT_EQ(testing::local_work(ours), before);
  EXPECT_EQ(testing::local_work(ours), testing::local_work(twin));
  EXPECT_EQ(ours.git("symbolic-ref HEAD"), "refs/heads/main\n");
  EXPECT_EQ(failure("git_checkout_branch", {{"vault", id}, {"name", "nope"}, {"force", false}}),
            Json::parse(R"({"code":"badRevision","message":"Branch ‘nope’ does not exist."})"));

  // By force the tracked edits give way; untracked files stay.
  ok("git_checkout_branch", {{"vault", id}, {"name", "other"}, {"force", true}});
  twin.git("checkout -q -f other");
  EXPECT_EQ(testing::local_work(ours), testing::local_work(twin));
  EXPECT_EQ(testing::read_file(ours.root() / "new.md"), "untracked\n");
  EXPECT_TRUE(ours.fsck_clean());
}

TEST_F(GitBranchesTest, CheckoutOfRemoteBranches) {
  Repo repo("remote");
  repo.write("a.md", "a\n");
  const std::string base = repo.commit("base");
  repo.write("a.md", "remote\n");
  const std::string remote_tip = repo.commit("remote work");
  repo.git("reset -q --hard " + base);
  repo.git("config remote.origin.url /nowhere");
  repo.git("config remote.origin.fetch '+refs/heads/*:refs/remotes/origin/*'");
  repo.git("update-ref refs/remotes/origin/feature " + remote_tip);
  repo.git("update-ref refs/remotes/origin/local " + remote_tip);
  repo.git("branch local " + base);
  std::string id = register_vault(repo.root());

  // A local branch of that name is only switched to, never moved.
  Json existing = ok("git_checkout_remote_branch", {{"vault", id}, {"name", "origin/local"}});
  EXPECT_EQ(existing["branch"], "local");
  EXPECT_EQ(existing["upstream"], nullptr);
  EXPECT_EQ(trimmed(repo.git("rev-parse local")), base);

  Json created = ok("git_checkout_remote_branch", {{"vault", id}, {"name", "origin/feature"}});
  EXPECT_EQ(created["branch"], "feature");
  EXPECT_EQ(created["upstream"], "origin/feature");
  EXPECT_EQ(trimmed(repo.git("rev-parse feature")), remote_tip);
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "remote\n");
  EXPECT_EQ(failure("git_checkout_remote_branch", {{"vault", id}, {"name", "origin/none"}})["code"],
            "badRevision");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST_F(GitBranchesTest, TagsAnnotatedLightweightAndTheirOrder) {
  Repo empty("unborn-tags");
  empty.git("update-ref refs/tags/blob $(echo x | git hash-object -w --stdin)");
  std::string unborn = register_vault(empty.root());
  EXPECT_EQ(ok("git_tags", {{"vault", unborn}}), Json::array());
  EXPECT_EQ(failure("git_create_tag", {{"vault", unborn}, {"name", "v1"}}),
            Json::parse(R"({"code":"noCommitsYet","message":"There is nothing to tag yet."})"));

  Repo repo("tags");
  repo.write("a.md", "a\n");
  const std::string first = repo.commit("First summary\n\nbody");
  repo.write("a.md", "b\n");
  const std::string second = repo.commit("Second");
  repo.git("tag -a -m '' empty-message");
  repo.git("tag Zeta");
  repo.git("tag zeta");
  std::string id = register_vault(repo.root());

  ok("git_create_tag", {{"vault", id},
                        {"name", " v1 "},
                        {"message", "  Release one\r\nnotes "},
                        {"target", " HEAD~1 "}});
  ok("git_create_tag", {{"vault", id}, {"name", "light"}, {"message", "   "}});
  Json list = ok("git_create_tag", {{"vault", id}, {"name", "tree"}, {"target", "HEAD^{tree}"}});
  EXPECT_EQ(list, Json::parse(R"([
    {"name":"empty-message","commitId":")" +
                              second + R"(","subject":""},
    {"name":"light","commitId":")" +
                              second + R"(","subject":"Second"},
    {"name":"tree","commitId":null,"subject":null},
    {"name":"v1","commitId":")" +
                              first + R"(","subject":"Release one"},
    {"name":"Zeta","commitId":")" +
                              second + R"(","subject":"Second"},
    {"name":"zeta","commitId":")" +
                              second + R"(","subject":"Second"}])"));
  EXPECT_EQ(repo.git("cat-file -t v1"), "tag\n");
  EXPECT_EQ(repo.git("cat-file -t light"), "commit\n");
  EXPECT_EQ(repo.git("for-each-ref --format='%(taggername) %(contents)' refs/tags/v1"),
            "Ada Lovelace Release one\r\nnotes\n");

  EXPECT_EQ(failure("git_create_tag", {{"vault", id}, {"name", "v1"}})["code"], "tagAlreadyExists");
  EXPECT_EQ(failure("git_create_tag", {{"vault", id}, {"name", "x"}, {"target", "nope"}})["code"],
            "badRevision");
  EXPECT_EQ(failure("git_create_tag",
                    {{"vault", id}, {"name", "x"}, {"message", std::string("a\0b", 3)}})["message"],
            "A tag message cannot hold a NUL character.");
  Json after = ok("git_delete_tag", {{"vault", id}, {"name", "tree"}});
  EXPECT_EQ(after.size(), 5u);
  EXPECT_FALSE(failure("git_delete_tag", {{"vault", id}, {"name", "tree"}})["message"].empty());
  EXPECT_TRUE(repo.fsck_clean());
}

}  // namespace
}  // namespace tarnwick::git
