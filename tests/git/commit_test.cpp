// Commits and amends, checked with `git cat-file` and `git log`; `git fsck`
// after every test that writes.
#include <gtest/gtest.h>

#include "git_fixture.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

using testing::Repo;

std::string head_field(const Repo& repo, const std::string& format) {
  std::string out = repo.git("log -1 '--format=" + format + "'");
  if (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

TEST(GitCommitTest, FirstCommitHasNoParentAndCreatesMain) {
  Repo repo("first-commit");
  repo.write("a.md", "a\n");
  repo.git("add a.md");
  auto status = commit_staged(repo.root(), "  Fix typo\n");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(repo.git("cat-file -p HEAD").find("parent "), std::string::npos);
  EXPECT_EQ(head_field(repo, "%B"), "Fix typo");
  EXPECT_EQ(head_field(repo, "%an <%ae>|%cn <%ce>"),
            "Ada Lovelace <ada@example.org>|Ada Lovelace <ada@example.org>");
  EXPECT_EQ(repo.git("rev-parse --abbrev-ref HEAD"), "main\n");
  EXPECT_EQ(status->head_commit_id, head_field(repo, "%H"));
  EXPECT_EQ(status->staged_count, 0u);
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(GitCommitTest, BlankMessageUsesTheDefault) {
  Repo repo("blank-message");
  repo.write("a.md", "a\n");
  std::string first = repo.commit("first");
  repo.write("a.md", "b\n");
  auto status = commit_all(repo.root(), " \n\t\n");
  ASSERT_TRUE(status);
  EXPECT_EQ(head_field(repo, "%B"), "Update Tarnwick vault");
  EXPECT_EQ(head_field(repo, "%P"), first);
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(GitCommitTest, RefusalsWriteNothing) {
  Repo repo("refusals");
  repo.write("a.md", "a\n");
  std::string first = repo.commit("first");

  auto clean = commit_all(repo.root(), "nothing");
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->head_commit_id, first);

  repo.write("a.md", "unstaged\n");
  auto nothing_staged = commit_staged(repo.root(), "x");
  ASSERT_FALSE(nothing_staged);
  EXPECT_EQ(nothing_staged.error(),
            GitError::plain("Stage at least one change before committing."));
  EXPECT_EQ(head_field(repo, "%H"), first);

  Repo unborn("amend-unborn");
  auto amend = amend_last_commit(unborn.root(), "x");
  ASSERT_FALSE(amend);
  EXPECT_EQ(amend.error(),
            GitError::of_kind(GitErrorKind::no_commits_yet, "There is no commit to amend yet."));
}

TEST(GitCommitTest, ConflictedIndexIsRefused) {
  Repo repo("conflicted");
  repo.write("a.md", "base\n");
  repo.commit("base");
  repo.git("checkout -q -b other");
  repo.write("a.md", "other\n");
  repo.commit("other");
  repo.git("checkout -q main");
  repo.write("a.md", "main\n");
  std::string tip = repo.commit("main");
  EXPECT_NE(repo.try_git("merge other").status, 0);

  const GitError unmerged = GitError::of_kind(GitErrorKind::unmerged_changes,
                                              "Resolve all merge conflicts before continuing.");
  for (auto result : {commit_staged(repo.root(), "m"), commit_all(repo.root(), "m"),
                      commit_empty(repo.root(), "m")}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), unmerged);
  }
  auto amend = amend_last_commit(repo.root(), "m");
  ASSERT_FALSE(amend);
  EXPECT_EQ(amend.error().code, GitErrorKind::unmerged_changes);
  EXPECT_EQ(head_field(repo, "%H"), tip);
}

TEST(GitCommitTest, CommitAllWithoutIdentityLeavesChangesStaged) {
  Repo repo("no-identity", /*with_identity=*/false);
  repo.write("a.md", "a\n");
  auto result = commit_all(repo.root(), "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, GitErrorKind::missing_commit_identity);
  EXPECT_EQ(repo.git("status --porcelain"), "A  a.md\n");
  EXPECT_NE(repo.try_git("rev-parse --verify -q HEAD").status, 0);
}

TEST(GitCommitTest, EmptyCommitKeepsTheParentsTree) {
  Repo repo("empty-commit");
  repo.write("a.md", "a\n");
  std::string first = repo.commit("first");
  auto status = commit_empty(repo.root(), "");
  ASSERT_TRUE(status);
  EXPECT_EQ(head_field(repo, "%T"), repo.git("log -1 --format=%T " + first).substr(0, 40));
  EXPECT_EQ(head_field(repo, "%P"), first);
  EXPECT_EQ(head_field(repo, "%s"), "Update Tarnwick vault");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(GitCommitTest, AmendKeepsAuthorAndOldMessageUnlessGiven) {
  Repo repo("amend");
  repo.write("a.md", "a\n");
  repo.git("add a.md");
  repo.git("-c user.name=Original -c user.email=orig@example.org commit -q -m 'Old message'");
  std::string author = head_field(repo, "%an|%ae|%at");
  std::string parentless = head_field(repo, "%P");

  for (const std::optional<std::string>& message :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("  \n")}) {
    auto amended = amend_last_commit(repo.root(), message);
    ASSERT_TRUE(amended) << amended.error().message;
    EXPECT_EQ(head_field(repo, "%B"), "Old message\n");
    EXPECT_EQ(head_field(repo, "%an|%ae|%at"), author);
    EXPECT_EQ(head_field(repo, "%cn"), "Ada Lovelace");
    EXPECT_EQ(head_field(repo, "%P"), parentless);
  }

  repo.write("b.md", "b\n");
  repo.git("add b.md");
  auto amended = amend_last_commit(repo.root(), "  New message \n");
  ASSERT_TRUE(amended);
  EXPECT_EQ(head_field(repo, "%B"), "New message");
  EXPECT_EQ(repo.git("ls-tree --name-only HEAD"), "a.md\nb.md\n");
  EXPECT_EQ(repo.git("rev-list --count HEAD"), "1\n");
  EXPECT_TRUE(repo.fsck_clean());
}

}  // namespace
}  // namespace tarnwick::git::staging
