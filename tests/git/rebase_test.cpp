// Rebases, cherry-picks and reverts through the command table, each beside
// the git CLI doing the same on a twin repository.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "git_fixture.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;

using GitRebaseTest = testing::GitShellTest;

std::pair<std::unique_ptr<Repo>, std::unique_ptr<Repo>> twins(
    const std::string& name, const std::function<void(const Repo&)>& make) {
  auto ours = std::make_unique<Repo>(name);
  auto twin = std::make_unique<Repo>(name + "-twin");
  make(*ours);
  make(*twin);
  return {std::move(ours), std::move(twin)};
}

// The commits of a branch as git lists them: tree, author, subject.
std::string history(const Repo& repo, const std::string& range) {
  return repo.git("log --format='%T %an <%ae> %s' " + range);
}

// topic has three commits of its own, by another author: the first and the
// last conflict with main, the middle one applies cleanly, and one more was
// already picked onto main.
void topic_and_main(const Repo& repo) {
  repo.write("a.md", "base\n");
  repo.write("c.md", "base\n");
  repo.write("notes/u.md", "base\n");
  repo.commit("base");
  repo.git("checkout -q -b topic");
  const std::string as_grace = "-c user.name=Grace -c user.email=grace@example.org ";
  repo.write("a.md", "topic one\n");
  repo.git("add -A");
  repo.git(as_grace + "commit -q -m 'Topic one'");
  repo.write("b.md", "topic two\n");
  repo.git("add -A");
  repo.git(as_grace + "commit -q -m 'Topic two'");
  repo.write("shared.md", "same on both\n");
  repo.git("add -A");
  repo.git(as_grace + "commit -q -m 'Shared'");
  repo.write("c.md", "topic three\n");
  repo.git("add -A");
  repo.git(as_grace + "commit -q -m 'Topic three'");
  repo.git("checkout -q main");
  repo.write("a.md", "main\n");
  repo.write("c.md", "main\n");
  repo.write("shared.md", "same on both\n");
  repo.commit("main work");
  repo.git("checkout -q topic");
}

TEST_F(GitRebaseTest, StopsAtConflictsAndContinuesAcrossStepsAsOnTheTwin) {
  auto [ours, twin] = twins("rebase", topic_and_main);
  std::string id = register_vault(ours->root());
  Json stopped = ok("git_rebase", {{"vault", id}, {"reference", "main"}});
  EXPECT_NE(twin->try_git("rebase main").status, 0);
  EXPECT_EQ(stopped["operation"], "rebase");
  EXPECT_EQ(stopped["conflictCount"], 1);
  EXPECT_EQ(failure("git_continue_operation", {{"vault", id}})["code"], "unmergedChanges");

  // The same resolutions on both sides, step by step.
  for (const char* path : {"a.md", "c.md"}) {
    ok("git_write_resolved_file", {{"vault", id}, {"path", path}, {"contents", "resolved\n"}});
    twin->write(path, "resolved\n");
    twin->git(std::string("add ") + path);
    Json next = ok("git_continue_operation", {{"vault", id}, {"message", "ignored"}});
    twin->try_git("-c core.editor=true rebase --continue");
    EXPECT_EQ(next["operation"], std::string(path) == "a.md" ? "rebase" : "none") << path;
  }
  EXPECT_EQ(history(*ours, "main..topic"), history(*twin, "main..topic"));
  EXPECT_EQ(ours->git("rev-list --count main..topic"), "3\n");  // "Shared" was dropped
  EXPECT_EQ(ours->git("symbolic-ref HEAD"), "refs/heads/topic\n");
  EXPECT_EQ(ours->git("log -1 --format='%cn <%ce>'"), "Ada Lovelace <ada@example.org>\n");
  EXPECT_EQ(testing::local_work(*ours), testing::local_work(*twin));
  EXPECT_TRUE(ours->fsck_clean());
}

// A lock in the way while continuing is reported, and the rebase stays where
// it was; once the lock is gone it goes on.
TEST_F(GitRebaseTest, ALockedRepositoryDuringContinueIsReported) {
  for (const char* lock : {"index.lock", "HEAD.lock"}) {
    Repo repo(std::string("rebase-lock-") + lock);
    topic_and_main(repo);
    std::string id = register_vault(repo.root());
    ok("git_rebase", {{"vault", id}, {"reference", "main"}});
    ok("git_write_resolved_file", {{"vault", id}, {"path", "a.md"}, {"contents", "resolved\n"}});
    const std::string head = repo.git("rev-parse HEAD");
    testing::write_file(repo.root() / ".git", lock, "");
    Json refused = failure("git_continue_operation", {{"vault", id}});
    EXPECT_EQ(refused["code"], "repositoryIsLocked") << lock << " " << json::dump(refused);
    std::filesystem::remove(repo.root() / ".git" / lock);
    EXPECT_EQ(ok("git_status", {{"vault", id}})["operation"], "rebase") << lock;
    Json next = ok("git_continue_operation", {{"vault", id}});
    EXPECT_EQ(next["operation"], "rebase") << lock;
    EXPECT_EQ(next["conflictCount"], 1) << lock;  // at "Topic three"
    EXPECT_EQ(repo.git("log --format=%s main..HEAD"), "Topic two\nTopic one\n") << lock;
  }
}

// A step that cannot be applied (an untracked file where it adds one) is
// reported; once the file is out of the way, going on applies that step
// rather than dropping it.
TEST_F(GitRebaseTest, AStepBlockedByAnUntrackedFileIsAppliedOnceItIsGone) {
  Repo repo("rebase-blocked");
  topic_and_main(repo);
  std::string id = register_vault(repo.root());
  // Uncommitted work is never rebased over.
  repo.write("notes/u.md", "my edit\n");
  const std::string before = testing::local_work(repo) + repo.git("rev-parse HEAD");
  EXPECT_FALSE(failure("git_rebase", {{"vault", id}, {"reference", "main"}})["message"].empty());
  EXPECT_EQ(testing::local_work(repo) + repo.git("rev-parse HEAD"), before);
  EXPECT_EQ(ok("git_status", {{"vault", id}})["operation"], "none");
  repo.git("checkout -q -- notes/u.md");

  ok("git_rebase", {{"vault", id}, {"reference", "main"}});
  repo.write("b.md", "untracked in the way\n");
  ok("git_write_resolved_file", {{"vault", id}, {"path", "a.md"}, {"contents", "resolved\n"}});
  EXPECT_EQ(failure("git_continue_operation", {{"vault", id}})["code"], "mergeConflict");
  EXPECT_EQ(testing::read_file(repo.root() / "b.md"), "untracked in the way\n");
  std::filesystem::remove(repo.root() / "b.md");
  Json next = ok("git_continue_operation", {{"vault", id}});
  EXPECT_EQ(next["conflictCount"], 1);  // at "Topic three"
  EXPECT_EQ(repo.git("log --format=%s main..HEAD"), "Topic two\nTopic one\n");
  EXPECT_EQ(testing::read_file(repo.root() / "b.md"), "topic two\n");
}

TEST_F(GitRebaseTest, AbortRestoresBranchAndHeadAndKeepsUnrelatedWork) {
  Repo repo("rebase-abort");
  topic_and_main(repo);
  const std::string tip = repo.git("rev-parse topic");
  std::string id = register_vault(repo.root());
  ok("git_rebase", {{"vault", id}, {"reference", "main"}});
  ok("git_write_resolved_file", {{"vault", id}, {"path", "a.md"}, {"contents", "resolved\n"}});
  ok("git_continue_operation", {{"vault", id}});  // stops again at "Topic three"
  repo.write("notes/u.md", "my unrelated edit\n");
  repo.write("notes/loose.md", "untracked\n");

  Json aborted = ok("git_abort_operation", {{"vault", id}});
  EXPECT_EQ(aborted["operation"], "none");
  EXPECT_EQ(aborted["branch"], "topic");
  EXPECT_EQ(repo.git("symbolic-ref HEAD"), "refs/heads/topic\n");
  EXPECT_EQ(repo.git("rev-parse HEAD topic"), tip + tip);
  // Unlike `git rebase --abort`, the edit of a note the rebase never touched
  // stays; every file the rebase changed is back as it was.
  EXPECT_EQ(repo.git("status --porcelain --untracked-files=all"),
            " M notes/u.md\n?? notes/loose.md\n");
  EXPECT_EQ(testing::read_file(repo.root() / "notes/u.md"), "my unrelated edit\n");
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "topic one\n");
  EXPECT_FALSE(std::filesystem::exists(repo.root() / ".git" / "rebase-merge"));
  EXPECT_TRUE(repo.fsck_clean());
}

TEST_F(GitRebaseTest, CherryPickKeepsAuthorAndMessageAsOnTheTwin) {
  auto [ours, twin] = twins("pick", topic_and_main);
  for (const Repo* repo : {ours.get(), twin.get()})
    repo->git("checkout -q main");
  std::string id = register_vault(ours->root());
  Json picked = ok("git_cherry_pick", {{"vault", id}, {"reference", "topic~2"}});  // Topic two
  twin->git("cherry-pick topic~2");
  EXPECT_EQ(picked["operation"], "none");
  EXPECT_EQ(history(*ours, "-1"), history(*twin, "-1"));
  EXPECT_EQ(ours->git("log -1 --format='%an|%cn|%B'"), "Grace|Ada Lovelace|Topic two\n\n");
  EXPECT_EQ(testing::local_work(*ours), testing::local_work(*twin));

  // A pick over an edit of a file it changes is refused; the edit stays.
  const std::string head = ours->git("rev-parse HEAD");
  ours->write("c.md", "my edit\n");
  EXPECT_EQ(failure("git_cherry_pick", {{"vault", id}, {"reference", "topic"}})["code"],
            "mergeConflict");
  EXPECT_EQ(testing::read_file(ours->root() / "c.md"), "my edit\n");
  EXPECT_EQ(ok("git_status", {{"vault", id}})["operation"], "none");
  ours->git("checkout -q -- c.md");

  // A conflicting pick stops with nothing committed, until continued.
  Json stopped = ok("git_cherry_pick", {{"vault", id}, {"reference", "topic"}});  // Topic three
  EXPECT_EQ(stopped["operation"], "cherryPick");
  EXPECT_EQ(stopped["conflictCount"], 1);
  EXPECT_EQ(ours->git("rev-parse HEAD"), head);
  ok("git_resolve_conflict", {{"vault", id}, {"path", "c.md"}, {"resolution", "theirs"}});
  Json done = ok("git_continue_operation", {{"vault", id}});
  EXPECT_EQ(done["operation"], "none");
  EXPECT_EQ(ours->git("log -1 --format='%an|%cn|%s'"), "Grace|Ada Lovelace|Topic three\n");
  EXPECT_EQ(testing::read_file(ours->root() / "c.md"), "topic three\n");
  EXPECT_TRUE(ours->fsck_clean());
}

TEST_F(GitRebaseTest, RevertIsByTheIdentityAsOnTheTwin) {
  auto [ours, twin] = twins("revert", [](const Repo& repo) {
    repo.write("a.md", "one\n");
    repo.commit("one");
    repo.write("a.md", "two\n");
    repo.git("add -A");
    repo.git("-c user.name=Grace -c user.email=grace@example.org commit -q -m Fix");
  });
  std::string id = register_vault(ours->root());
  ok("git_revert_commit", {{"vault", id}, {"reference", "HEAD"}});
  twin->git("revert --no-edit HEAD");
  EXPECT_EQ(ours->git("log -1 --format='%an <%ae>|%cn <%ce>|%B'"),
            "Ada Lovelace <ada@example.org>|Ada Lovelace <ada@example.org>|Revert \"Fix\"\n");
  EXPECT_EQ(ours->git("log -1 --format=%T"), twin->git("log -1 --format=%T"));
  EXPECT_EQ(testing::local_work(*ours), testing::local_work(*twin));

  // Reverting "one" now conflicts with what followed: the revert waits.
  const std::string head = ours->git("rev-parse HEAD");
  ours->write("a.md", "three\n");
  ours->commit("three");
  Json stopped = ok("git_revert_commit", {{"vault", id}, {"reference", "HEAD~2"}});
  EXPECT_EQ(stopped["operation"], "revert");
  EXPECT_EQ(stopped["conflictCount"], 1);
  ok("git_write_resolved_file", {{"vault", id}, {"path", "a.md"}, {"contents", "undone\n"}});
  ok("git_continue_operation", {{"vault", id}, {"message", " Undo one "}});
  EXPECT_EQ(ours->git("log -1 --format='%an|%s'"), "Ada Lovelace|Undo one\n");
  EXPECT_EQ(ok("git_status", {{"vault", id}})["operation"], "none");
  EXPECT_EQ(failure("git_revert_commit", {{"vault", id}, {"reference", "nope"}})["code"],
            "badRevision");
  EXPECT_TRUE(ours->fsck_clean());
}

}  // namespace
}  // namespace tarnwick::git
