// Pull by each strategy against a remote the git CLI moves on.
#include <gtest/gtest.h>

#include "remote_servers.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::RemoteServers;
using testing::Repo;

// Runs git_pull through the command helpers of the shell fixture and checks the outcome with the
// git CLI. Three repositories take part: upstream_ authors commits, a bare one at bare_ receives
// them, and vault_ is the registered vault with the bare one as its origin. A test moves the
// remote with upstream_commits, may commit in vault_, then pulls and compares HEAD, origin/main or
// the reported status.
class PullTest : public testing::GitShellTest {
 protected:
  void SetUp() override {
    GitShellTest::SetUp();
    upstream_ = std::make_unique<Repo>("upstream");
    bare_ = RemoteServers::get().bare_path(testing::seeded_bare(*upstream_, "pull")).string();
    vault_ = std::make_unique<Repo>("vault");
    vault_->git("remote add origin " + bare_);
    vault_->git("fetch -q origin");
    // origin/main exists only once the fetch has run. Resetting to it gives both repositories a
    // common base, so later commits diverge from a shared history.
    vault_->git("reset -q --hard origin/main");
    vault_->git("branch -q -u origin/main main");
    id_ = register_vault(vault_->root());
  }
  // The upstream commits a change and pushes it.
  std::string upstream_commits(const std::string& file, const std::string& text) {
    upstream_->write(file, text);
    const std::string id = upstream_->commit("upstream " + file);
    // Only the bare repository moves here; the vault's origin/main stays behind until a pull
    // fetches.
    upstream_->git("push -q " + bare_ + " main");
    return id;
  }
  // The output keeps git's trailing newline, which is why a commit id is compared as mine + "\n".
  std::string head() const { return vault_->git("rev-parse HEAD"); }

  std::unique_ptr<Repo> upstream_, vault_;
  std::string bare_, id_;
};

TEST_F(PullTest, AnUnchangedUpstreamChangesNothing) {
  for (const char* strategy : {"fastForwardOnly", "rebase", "merge"}) {
    const std::string before = head();
    Json status = ok("git_pull", {{"vault", id_}, {"strategy", strategy}});
    EXPECT_EQ(head(), before) << strategy;
    EXPECT_EQ(status["operation"], "none") << strategy;
    EXPECT_EQ(status["behind"], 0) << strategy;
  }
}

TEST_F(PullTest, FastForwardOnlyRefusesDivergedHistoryAfterFetching) {
  const std::string theirs = upstream_commits("theirs.md", "theirs\n");
  vault_->write("mine.md", "mine\n");
  const std::string mine = vault_->commit("mine");
  EXPECT_EQ(failure("git_pull", {{"vault", id_}, {"strategy", "fastForwardOnly"}}),
            Json({{"code", nullptr},
                  {"message",
                   "This branch and the remote have both moved on, so it cannot be "
                   "fast-forwarded."}}));
  EXPECT_EQ(head(), mine + "\n");
  // The refusal leaves HEAD alone, yet origin/main has moved: the fetch comes before the
  // fast-forward check.
  EXPECT_EQ(vault_->git("rev-parse origin/main"), theirs + "\n");
}

TEST_F(PullTest, RebaseSkipsCommitsAlreadyUpstream) {
  upstream_commits("shared.md", "shared\n");
  vault_->write("shared.md", "shared\n");
  vault_->commit("the same change, made here too");
  Json status = ok("git_pull", {{"vault", id_}, {"strategy", "rebase"}});
  EXPECT_EQ(status["operation"], "none");
  // Both sides made the same change in separate commits, so the local one is dropped and HEAD
  // lands exactly on the upstream tip.
  EXPECT_EQ(head(), vault_->git("rev-parse origin/main"));

  upstream_commits("theirs.md", "theirs\n");
  vault_->write("mine.md", "mine\n");
  vault_->commit("mine");
  ok("git_pull", {{"vault", id_}, {"strategy", "rebase"}});
  EXPECT_EQ(vault_->git("rev-parse HEAD~1"), vault_->git("rev-parse origin/main"));
  EXPECT_EQ(vault_->git("log -1 --format=%s"), "mine\n");
  EXPECT_TRUE(vault_->fsck_clean());
}

TEST_F(PullTest, AMergeStopsAtConflictsAndStaysInProgress) {
  upstream_commits("note.md", "theirs\n");
  vault_->write("note.md", "mine\n");
  vault_->commit("mine");
  Json status = ok("git_pull", {{"vault", id_}, {"strategy", "merge"}});
  EXPECT_EQ(status["operation"], "merge");
  EXPECT_EQ(status["conflictCount"], 1);
  // UU marks a file changed on both sides of a base that had it, so this relies on note.md being
  // in the seeded history; a file new on both sides would show AA.
  EXPECT_EQ(vault_->git("status --porcelain"), "UU note.md\n");
}

TEST_F(PullTest, TheBranchMustTrackSomething) {
  vault_->git("switch -q -c solo");
  EXPECT_EQ(failure("git_pull", {{"vault", id_}, {"strategy", "merge"}}),
            Json({{"code", "noUpstreamBranch"},
                  {"message", "\u2018solo\u2019 is not linked to the remote yet."}}));
  const std::string theirs = upstream_commits("later.md", "later\n");
  vault_->git("checkout -q --detach");
  EXPECT_EQ(failure("git_pull", {{"vault", id_}, {"strategy", "rebase"}})["message"],
            "Switch to a branch before pulling; a detached HEAD tracks nothing.");
  // Even the pull refused for a detached HEAD has fetched first.
  EXPECT_EQ(vault_->git("rev-parse origin/main"), theirs + "\n");
}

}  // namespace
}  // namespace tarnwick::git
