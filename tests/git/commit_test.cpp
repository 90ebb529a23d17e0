// Commits and amends, checked with `git cat-file` and `git log`; `git fsck`
// after every test that writes.
#include <gtest/gtest.h>

#include "git_fixture.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

using testing::Repo;

// The format is put in single quotes so that the shell leaves "<", "|" and blanks alone. Only the
// one newline that git log adds is removed, so a message stored with its own final newline still
// shows it: "Old message\n" stays as it is, while "Fix typo" was stored without one.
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
  // The raw commit object has one "parent" line for each parent, so finding none means this is a
  // root commit.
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
  // A message of blanks, tabs and newlines counts as empty once trimmed, and the default takes its
  // place.
  auto status = commit_all(repo.root(), " \n\t\n");
  ASSERT_TRUE(status);
  EXPECT_EQ(head_field(repo, "%B"), "Update Tarnwick vault");
  // %P lists all parent ids separated by blanks, so equality also shows that there is just one.
  EXPECT_EQ(head_field(repo, "%P"), first);
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(GitCommitTest, RefusalsWriteNothing) {
  Repo repo("refusals");
  repo.write("a.md", "a\n");
  std::string first = repo.commit("first");

  // With a clean tree, committing everything succeeds without making a commit: the returned status
  // still names the first one.
  auto clean = commit_all(repo.root(), "nothing");
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->head_commit_id, first);

  repo.write("a.md", "unstaged\n");
  // Committing the index is stricter: a change that exists only in the working tree is not picked
  // up and the call fails.
  auto nothing_staged = commit_staged(repo.root(), "x");
  ASSERT_FALSE(nothing_staged);
  EXPECT_EQ(nothing_staged.error(),
            GitError::plain("Stage at least one change before committing."));
  EXPECT_EQ(head_field(repo, "%H"), first);

  // A repository without any commit has nothing to amend, and the error carries a kind so that
  // callers can tell this case apart.
  Repo unborn("amend-unborn");
  auto amend = amend_last_commit(unborn.root(), "x");
  ASSERT_FALSE(amend);
  EXPECT_EQ(amend.error(),
            GitError::of_kind(GitErrorKind::no_commits_yet, "There is no commit to amend yet."));
}

TEST(GitCommitTest, ConflictedIndexIsRefused) {
  Repo repo("conflicted");
  std::string tip = testing::merge_with_conflict(repo, "a.md");

  const GitError unmerged = GitError::of_kind(GitErrorKind::unmerged_changes,
                                              "Resolve all merge conflicts before continuing.");
  // The list is built before the loop body runs, so all three calls have been made by the first
  // check. None may disturb the conflict, or the later ones would fail with a different error or
  // succeed.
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
  // "A" in the first column means the new file is in the index. Staging therefore came before the
  // identity was found missing, and it is not rolled back.
  EXPECT_EQ(repo.git("status --porcelain"), "A  a.md\n");
  // HEAD must not resolve, which shows that no commit was made.
  EXPECT_NE(repo.try_git("rev-parse --verify -q HEAD").status, 0);
}

TEST(GitCommitTest, EmptyCommitKeepsTheParentsTree) {
  Repo repo("empty-commit");
  repo.write("a.md", "a\n");
  std::string first = repo.commit("first");
  auto status = commit_empty(repo.root(), "");
  ASSERT_TRUE(status);
  // The cut at 40 characters drops the newline, which head_field has already removed on the other
  // side.
  EXPECT_EQ(head_field(repo, "%T"), repo.git("log -1 --format=%T " + first).substr(0, 40));
  EXPECT_EQ(head_field(repo, "%P"), first);
  EXPECT_EQ(head_field(repo, "%s"), "Update Tarnwick vault");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(GitCommitTest, AmendKeepsAuthorAndOldMessageUnlessGiven) {
  Repo repo("amend");
  repo.write("a.md", "a\n");
  repo.git("add a.md");
  // The author differs from the identity configured in the repository, so the checks below can
  // tell a kept author from one that was replaced by the committer.
  repo.git("-c user.name=Original -c user.email=orig@example.org commit -q -m 'Old message'");
  std::string author = head_field(repo, "%an|%ae|%at");
  std::string parentless = head_field(repo, "%P");

  // No message, an empty one and one of blanks all keep the old text. Each round amends the result
  // of the round before, so a loss in any of them would show.
  for (const std::optional<std::string>& message :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("  \n")}) {
    auto amended = amend_last_commit(repo.root(), message);
    ASSERT_TRUE(amended) << amended.error().message;
    // The final newline was written by git commit and must survive, so the old message is reused
    // byte for byte and not trimmed.
    EXPECT_EQ(head_field(repo, "%B"), "Old message\n");
    EXPECT_EQ(head_field(repo, "%an|%ae|%at"), author);
    EXPECT_EQ(head_field(repo, "%cn"), "Ada Lovelace");
    EXPECT_EQ(head_field(repo, "%P"), parentless);
  }

  repo.write("b.md", "b\n");
  repo.git("add b.md");
  // A message that is given does get trimmed, and the staged b.md joins the amended commit. The
  // count of 1 below shows that the commit was replaced and not followed by another.
  auto amended = amend_last_commit(repo.root(), "  New message \n");
  ASSERT_TRUE(amended);
  EXPECT_EQ(head_field(repo, "%B"), "New message");
  EXPECT_EQ(repo.git("ls-tree --name-only HEAD"), "a.md\nb.md\n");
  EXPECT_EQ(repo.git("rev-list --count HEAD"), "1\n");
  EXPECT_TRUE(repo.fsck_clean());
}

// What `git commit` records with the same index, made on a twin repository.
std::string tree_of(const Repo& repo, const std::string& revision = "HEAD") {
  // A tree id depends only on names, modes and contents, so two repositories with different
  // authors, dates or messages can be compared by it.
  return repo.git("rev-parse " + revision + "^{tree}");
}

TEST(GitCommitTest, EntriesAddedWithIntentToAddAreLeftOut) {
  const auto prepare = [](const Repo& repo) {
    repo.write("a.md", "a\n");
    repo.commit("first");
    repo.write("staged.md", "s\n");
    repo.write("intent.md", "i\n");
    repo.git("add staged.md");
    // The -N option puts the path in the index without its content. A tree written straight from
    // the index entries would wrongly hold an empty intent.md.
    repo.git("add -N intent.md");
  };
  Repo ours("intent"), twin("intent-twin");
  prepare(ours);
  prepare(twin);

  auto committed = commit_staged(ours.root(), "Add staged");
  ASSERT_TRUE(committed) << committed.error().message;
  twin.git("commit -q -m 'Add staged'");
  EXPECT_EQ(tree_of(ours), tree_of(twin));
  // The blank first column says nothing is staged for the file; the "A" in the second marks it as
  // still to be added.
  EXPECT_EQ(ours.git("status --porcelain"), " A intent.md\n");
  EXPECT_EQ(committed->staged_count, 0u);
  EXPECT_EQ(committed->unstaged_count, 1u);

  // The entry left in the index does not count as a staged change, so there is nothing to commit.
  auto nothing = commit_staged(ours.root(), "x");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), GitError::plain("Stage at least one change before committing."));

  // Amending and committing empty build their trees on other paths, and both must leave the entry
  // out as well.
  ASSERT_TRUE(amend_last_commit(ours.root(), "Amended"));
  EXPECT_EQ(tree_of(ours), tree_of(twin));
  ASSERT_TRUE(commit_empty(ours.root(), "Empty"));
  EXPECT_EQ(tree_of(ours), tree_of(twin));

  // Committing everything records the file with its content, as `git commit -a`.
  ASSERT_TRUE(commit_all(ours.root(), "All"));
  twin.git("commit -q -a -m All");
  EXPECT_EQ(tree_of(ours), tree_of(twin));
  EXPECT_EQ(ours.git("status --porcelain"), "");
  EXPECT_TRUE(ours.fsck_clean());
}

TEST(GitCommitTest, MessagesWithANulAreRefusedBeforeAnythingIsWritten) {
  Repo repo("nul-message");
  repo.write("a.md", "a\n");
  std::string first = repo.commit("first");
  repo.write("a.md", "staged\n");
  repo.git("add a.md");
  repo.write("loose.md", "untracked\n");
  const std::string before = repo.git("status --porcelain");
  // The explicit length is needed because a plain C string would end at the NUL: 6 characters, the
  // NUL and 5 more make 12.
  const std::string message("before\0after", 12);

  const GitError refusal = GitError::plain("A commit message cannot hold a NUL character.");
  // A change is staged, so the refusal cannot be mistaken for an empty index. The loose file would
  // become staged if commit_all did its staging before checking the message, and the status
  // compared below would then differ.
  for (auto result :
       {commit_staged(repo.root(), message), commit_all(repo.root(), message),
        commit_empty(repo.root(), message), amend_last_commit(repo.root(), message)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), refusal);
  }
  EXPECT_EQ(head_field(repo, "%H"), first);
  EXPECT_EQ(head_field(repo, "%B"), "first\n");
  EXPECT_EQ(repo.git("status --porcelain"), before);
}

TEST(GitCommitTest, AResolvedMergeIsCommittedWithBothParents) {
  struct Case {
    const char* name;
    const char* resolution;  // shell commands that resolve the conflict
    bool commit_everything;
  };
  // Keeping our side can leave an index equal to HEAD. The usual refusal for having nothing staged
  // must not apply then, since the commit is still needed to record the second parent.
  const Case cases[] = {
      {"resolved by hand", "printf 'both\\n' > a.md && git add a.md", false},
      {"our side kept, nothing beside HEAD", "git checkout -q --ours a.md && git add a.md", false},
      {"committing everything", "printf 'both\\n' > a.md && git add a.md && echo x > b.md", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repo ours("merge"), twin("merge-twin");
    // Both repositories go through the same conflict and resolution, so that git commit in the
    // twin gives the expected result.
    for (const Repo* repo : {&ours, &twin}) {
      testing::merge_with_conflict(*repo, "a.md");
      ASSERT_EQ(testing::run_in(repo->root(), c.resolution).status, 0);
    }
    const std::string main_tip = ours.git("rev-parse HEAD");
    const std::string other_tip = ours.git("rev-parse other");

    auto status = c.commit_everything ? commit_all(ours.root(), "Merge other")
                                      : commit_staged(ours.root(), "Merge other");
    ASSERT_TRUE(status) << status.error().message;
    twin.git(std::string("commit -q ") + (c.commit_everything ? "-a " : "") + "-m 'Merge other'");

    // rev-parse prints one id per line, in the order asked. The two saved tips still end in
    // newlines, so joining them gives the same text, and the order of the parents is checked too.
    EXPECT_EQ(ours.git("rev-parse HEAD^1 HEAD^2"), main_tip + other_tip);
    EXPECT_EQ(tree_of(ours), tree_of(twin));
    EXPECT_EQ(head_field(ours, "%B"), "Merge other");
    // If MERGE_HEAD stayed behind, Git would still see a merge in progress and give the next
    // commit a second parent.
    EXPECT_FALSE(std::filesystem::exists(ours.root() / ".git" / "MERGE_HEAD"));
    EXPECT_FALSE(std::filesystem::exists(ours.root() / ".git" / "MERGE_MSG"));
    EXPECT_EQ(status->operation, "none");
    EXPECT_FALSE(status->merge_head_commit_id);
    EXPECT_EQ(ours.git("status --porcelain"), twin.git("status --porcelain"));
    EXPECT_TRUE(ours.fsck_clean());
  }
}

TEST(GitCommitTest, CommitAllLeavesANestedRepositoryOut) {
  Repo repo("nested-commit");
  repo.write("a.md", "a\n");
  std::string first = repo.commit("first");
  Repo inner("inner-source");
  inner.write("x.md", "x\n");
  inner.commit("inner");
  // A clone inside the working tree has its own .git folder. A plain "git add" would record it as
  // a link to a commit and not as files.
  ASSERT_EQ(
      testing::run_in(repo.root(), "git clone -q '" + inner.root().string() + "' inner").status, 0);

  // The nested repository is the only thing new, so this counts as nothing to commit: the call
  // succeeds, HEAD stays, and the folder is still counted as untracked.
  auto unchanged = commit_all(repo.root(), "nothing but the nested repository");
  ASSERT_TRUE(unchanged) << unchanged.error().message;
  EXPECT_EQ(head_field(repo, "%H"), first);
  EXPECT_EQ(unchanged->untracked_count, 1u);

  repo.write("b.md", "b\n");
  // A real change beside it is committed as usual, without taking the nested folder along.
  auto committed = commit_all(repo.root(), "Add b");
  ASSERT_TRUE(committed) << committed.error().message;
  EXPECT_EQ(repo.git("ls-tree --name-only HEAD"), "a.md\nb.md\n");
  EXPECT_EQ(repo.git("status --porcelain"), "?? inner/\n");
  EXPECT_TRUE(repo.fsck_clean());
}

}  // namespace
}  // namespace tarnwick::git::staging
