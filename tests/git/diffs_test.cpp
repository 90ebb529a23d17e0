// The reading diff operations on repositories made with the git CLI: patch
// texts hunk for hunk against git diff and git show, statistics, changed
// paths, texts at revisions and in the index, merge bases and prose sides.
#include <gtest/gtest.h>

#include <sstream>

#include "git_fixture.h"
#include "tarnwick/git/diffs.h"

namespace tarnwick::git {
namespace {

using diffs::CommitFileChange;
using testing::Repo;

// The patch from its first hunk on, without the lines that differ between
// libgit2 and git in form only (the abbreviated ids of "index" lines).
std::string hunks_of(const std::string& patch) {
  std::istringstream in(patch);
  std::string out;
  bool started = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("diff --git ")) {
      started = false;
      out += line + "\n";
      continue;
    }
    if (line.starts_with("@@") || line.starts_with("Binary files"))
      started = true;
    if (started)
      out += line + "\n";
  }
  return out;
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

diffs::FileDiff diff_of(const Repo& repo, const std::string& path, bool staged) {
  auto diff = diffs::diff(repo.root(), path, staged);
  EXPECT_TRUE(diff) << (diff ? "" : diff.error().message);
  return diff ? *diff : diffs::FileDiff{};
}

constexpr std::string_view kThirty =
    "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl12\nl13\nl14\nl15\n"
    "l16\nl17\nl18\nl19\nl20\nl21\nl22\nl23\nl24\nl25\nl26\nl27\nl28\nl29\nl30\n";

TEST(Diff, WorkingAndStagedPatchesMatchGitDiff) {
  Repo repo("diff-basic");
  repo.write("n.md", kThirty);
  repo.write("gone.md", "bye\n");
  repo.write("tail.md", "one\ntwo");
  repo.write("Meeting 1.md", "plain\n");
  repo.write("Meeting [1].md", "bracket\n");
  repo.write("folder/x.md", "x\n");
  repo.write("folder/y.md", "y\n");
  repo.commit("base");

  std::string changed(kThirty);
  changed.replace(changed.find("l2\n"), 3, "L2\n");
  changed.replace(changed.find("l15\n"), 4, "L15\nextra\n");
  changed.replace(changed.find("l29\n"), 4, "");
  repo.write("n.md", changed);
  std::filesystem::remove(repo.root() / "gone.md");
  repo.write("tail.md", "one\ntwo\nthree");
  repo.write("Meeting 1.md", "plain changed\n");
  repo.write("Meeting [1].md", "bracket changed\n");
  repo.write("folder/x.md", "x2\n");
  repo.write("folder/y.md", "y2\n");
  repo.write("new.md", "fresh\nlines\n");

  for (const std::string path :
       {"n.md", "gone.md", "tail.md", "Meeting 1.md", "Meeting [1].md", "folder"}) {
    const auto diff = diff_of(repo, path, false);
    EXPECT_EQ(hunks_of(diff.patch), hunks_of(repo.git("diff -- ':(literal)" + path + "'"))) << path;
    EXPECT_EQ(diff.path, path);
    EXPECT_FALSE(diff.is_staged);
    EXPECT_FALSE(diff.is_binary);
    // The first change's old path, where it is not the path asked for.
    EXPECT_EQ(diff.original_path,
              path == "folder" ? std::optional<std::string>("folder/x.md") : std::nullopt);
  }
  EXPECT_NE(diff_of(repo, "tail.md", false).patch.find("\n\\ No newline at end of file\n"),
            std::string::npos);
  EXPECT_EQ(diff_of(repo, "Meeting [1].md", false).patch.find("Meeting 1.md"), std::string::npos);

  // An untracked file shows in full, as git diff --no-index shows it.
  const auto fresh = diff_of(repo, "new.md", false);
  EXPECT_EQ(
      hunks_of(fresh.patch).substr(hunks_of(fresh.patch).find("@@")),
      hunks_of(repo.try_git("diff --no-index /dev/null new.md").output)
          .substr(hunks_of(repo.try_git("diff --no-index /dev/null new.md").output).find("@@")));
  EXPECT_NE(fresh.patch.find("new file mode"), std::string::npos);

  repo.git("add n.md gone.md");
  for (const std::string path : {"n.md", "gone.md"}) {
    const auto diff = diff_of(repo, path, true);
    EXPECT_TRUE(diff.is_staged);
    EXPECT_EQ(hunks_of(diff.patch), hunks_of(repo.git("diff --cached -- " + path))) << path;
  }
  // Unchanged: nothing.
  const auto same = diff_of(repo, "n.md", false);
  EXPECT_EQ(same.patch, "");
  EXPECT_FALSE(same.is_binary);
  EXPECT_EQ(same.original_path, std::nullopt);
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(Diff, BinaryIsTheLibraryFlagOrTheNoticeNeverTheText) {
  Repo repo("diff-binary");
  repo.write("image.bin", std::string("\x00\x01\x02", 3));
  repo.write("talk.md", "Binary files are mentioned here\n");
  repo.commit("base");
  repo.write("image.bin", std::string("\x00\x01\x03", 3));
  repo.write("talk.md", "Binary files a/x and b/x differ\n");
  const auto binary = diff_of(repo, "image.bin", false);
  EXPECT_TRUE(binary.is_binary);
  EXPECT_EQ(hunks_of(binary.patch), hunks_of(repo.git("diff -- image.bin")));
  const auto text = diff_of(repo, "talk.md", false);
  EXPECT_FALSE(text.is_binary);
  EXPECT_NE(text.patch.find("+Binary files a/x and b/x differ"), std::string::npos);
}

TEST(Diff, StagedBeforeTheFirstCommitIsAnAddition) {
  Repo repo("diff-unborn");
  repo.write("a.md", "a\n");
  repo.git("add a.md");
  const auto diff = diff_of(repo, "a.md", true);
  EXPECT_NE(diff.patch.find("new file mode"), std::string::npos);
  EXPECT_NE(diff.patch.find("\n+a\n"), std::string::npos);
}

TEST(Diff, RevisionsAndTheWorkingTree) {
  Repo repo("diff-revisions");
  repo.write("a.md", "one\n");
  const std::string root_commit = repo.commit("root");
  repo.write("a.md", "one\ntwo\n");
  const std::string second = repo.commit("second");
  repo.git("mv a.md b.md");
  repo.commit("rename");

  auto in_root = diffs::diff_in_revision(repo.root(), "a.md", root_commit);
  ASSERT_TRUE(in_root);
  EXPECT_EQ(hunks_of(in_root->patch), hunks_of(repo.git("show --format= " + root_commit)));
  auto in_second = diffs::diff_in_revision(repo.root(), "a.md", second.substr(0, 10));
  ASSERT_TRUE(in_second);
  EXPECT_EQ(hunks_of(in_second->patch), hunks_of(repo.git("show --format= " + second)));

  auto between = diffs::diff_between(repo.root(), "a.md", root_commit, second);
  ASSERT_TRUE(between);
  EXPECT_EQ(hunks_of(between->patch),
            hunks_of(repo.git("diff " + root_commit + " " + second + " -- a.md")));

  // "WORKTREE" sees staged-only changes too; "worktree" is a revision name.
  repo.write("b.md", "one\ntwo\nthree\n");
  repo.git("add b.md");
  auto to_worktree = diffs::diff_between(repo.root(), "b.md", "HEAD", "WORKTREE");
  ASSERT_TRUE(to_worktree);
  EXPECT_EQ(hunks_of(to_worktree->patch), hunks_of(repo.git("diff HEAD -- b.md")));
  EXPECT_NE(to_worktree->patch.find("+three"), std::string::npos);
  auto lower = diffs::diff_between(repo.root(), "b.md", "HEAD", "worktree");
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().code, GitErrorKind::bad_revision);

  struct Case {
    std::string revision;
    std::string message;  // empty: libgit2's
  };
  for (const Case& c : {Case{"", "No commit was named."}, Case{"  \t", "No commit was named."},
                        Case{"HEAD^{tree}", ""}, Case{"no-such-branch", ""}}) {
    auto refused = diffs::diff_in_revision(repo.root(), "b.md", c.revision);
    ASSERT_FALSE(refused) << c.revision;
    EXPECT_EQ(refused.error().code, GitErrorKind::bad_revision) << c.revision;
    if (!c.message.empty())
      EXPECT_EQ(refused.error().message, c.message);
    else
      EXPECT_FALSE(refused.error().message.empty());
  }
  auto bad_path = diffs::diff_in_revision(repo.root(), "/b.md", "");
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error().message,
            "Git cannot use the path \u2018/b.md\u2019 outside this "
            "vault.");
}

TEST(CommitDiffs, PatchStatsAndChangedPaths) {
  Repo repo("commit-diffs");
  repo.write("a.md", "one\ntwo\nthree\nfour\nfive\n");
  repo.write("c.md", "c\n");
  const std::string root_commit = repo.commit("root");
  repo.git("mv a.md moved.md");
  repo.write("c.md", "c\nd\n");
  repo.write("new.md", "n\n");
  repo.git("add -A");
  repo.git(
      "-c user.name='Grace Hopper' -c user.email=grace@example.org commit -q -m "
      "'Move things' -m 'With a body.'");
  const std::string tip = first_line(repo.git("rev-parse HEAD"));

  auto stats = diffs::commit_stats(repo.root(), "HEAD");
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->files, 4u);
  EXPECT_EQ(stats->insertions, 7u);  // no rename detection: moved.md counts whole
  EXPECT_EQ(stats->deletions, 5u);
  auto root_stats = diffs::commit_stats(repo.root(), root_commit);
  ASSERT_TRUE(root_stats);
  EXPECT_EQ(root_stats->files, 2u);
  EXPECT_EQ(root_stats->insertions, 6u);
  EXPECT_EQ(root_stats->deletions, 0u);

  auto changes = diffs::files_changed(repo.root(), "HEAD");
  ASSERT_TRUE(changes);
  EXPECT_EQ(*changes, (std::vector<CommitFileChange>{{"c.md", std::nullopt, "M"},
                                                     {"moved.md", "a.md", "R"},
                                                     {"new.md", std::nullopt, "A"}}));

  auto patch = diffs::commit_patch(repo.root(), "HEAD");
  ASSERT_TRUE(patch) << patch.error().message;
  EXPECT_EQ(patch->commit.id, tip);
  EXPECT_EQ(patch->commit.subject, "Move things");
  EXPECT_EQ(patch->commit.body, "With a body.");
  EXPECT_TRUE(patch->commit.decorations.empty());
  EXPECT_EQ(patch->committer_name, "Grace Hopper");
  EXPECT_EQ(patch->committer_email, "grace@example.org");
  EXPECT_EQ(patch->committed_at, std::stoll(repo.git("log -1 --format=%ct")) * 1000);
  EXPECT_EQ(hunks_of(patch->patch), hunks_of(repo.git("show --no-renames --format= HEAD")));
  EXPECT_NE(patch->stat.find("4 files changed, 7 insertions(+), 5 deletions(-)"), std::string::npos)
      << patch->stat;
  EXPECT_NE(patch->stat.find(" c.md "), std::string::npos) << patch->stat;

  // Between a revision and the working tree, untracked files count.
  repo.write("loose.md", "l\n");
  repo.write("c.md", "changed\n");
  auto between = diffs::files_changed_between(repo.root(), root_commit, "WORKTREE");
  ASSERT_TRUE(between);
  EXPECT_EQ(*between, (std::vector<CommitFileChange>{{"c.md", std::nullopt, "M"},
                                                     {"loose.md", std::nullopt, "?"},
                                                     {"moved.md", "a.md", "R"},
                                                     {"new.md", std::nullopt, "A"}}));
}

TEST(Contents, TextsAtRevisionsInTheIndexAndTheMergeBase) {
  Repo repo("contents");
  repo.write("a.md", "first\n");
  repo.write("d/inner.md", "inner\n");
  const std::string base = repo.commit("base");
  repo.git("checkout -q -b side");
  repo.write("s.md", "s\n");
  const std::string side = repo.commit("side");
  repo.git("checkout -q main");
  repo.write("a.md", "second\n");
  repo.commit("main");
  repo.write("a.md", "staged\n");
  repo.git("add a.md");

  auto text = diffs::file_contents(repo.root(), "a.md", "HEAD~1");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, repo.git("show HEAD~1:a.md"));
  for (const std::string path : {"d", "missing.md"}) {
    auto absent = diffs::file_contents(repo.root(), path, "HEAD");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error(),
              GitError::of_kind(GitErrorKind::bad_revision,
                                "\u2018" + path + "\u2019 is not in \u2018HEAD\u2019."));
  }
  auto blank = diffs::file_contents(repo.root(), "a.md", "   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), GitError::of_kind(GitErrorKind::bad_revision, "No commit was named."));

  auto staged = diffs::index_contents(repo.root(), "a.md");
  ASSERT_TRUE(staged);
  EXPECT_EQ(*staged, "staged\n");
  auto none = diffs::index_contents(repo.root(), "untracked.md");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "");

  auto common = diffs::merge_base(repo.root(), "main", "side");
  ASSERT_TRUE(common);
  EXPECT_EQ(*common, first_line(repo.git("merge-base main side")));
  EXPECT_EQ(*common, base);
  repo.git("checkout -q --orphan lonely");
  repo.git("commit -q -m lonely");
  auto unrelated = diffs::merge_base(repo.root(), "lonely", side);
  ASSERT_FALSE(unrelated);
  EXPECT_FALSE(unrelated.error().message.empty());
}

TEST(Contents, ProseVersionsOnBothSidesOfAChange) {
  Repo repo("prose");
  repo.write("a.md", "head\n");
  std::filesystem::create_symlink("a.md", repo.root() / "link.md");
  const std::string root_commit = repo.commit("root");
  repo.write("a.md", "index\n");
  repo.git("add a.md");
  repo.write("a.md", "working\n");
  repo.write("new.md", "brand new\n");

  struct Case {
    std::string path;
    bool staged;
    std::optional<std::string> old_text;
    std::optional<std::string> new_text;
  };
  const Case cases[] = {
      {"a.md", false, "index\n", "working\n"},
      {"a.md", true, "head\n", "index\n"},
      {"new.md", false, std::nullopt, "brand new\n"},
      {"new.md", true, std::nullopt, std::nullopt},
      {"link.md", false, "a.md", "a.md"},
      {"gone.md", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto sides = diffs::prose_versions(repo.root(), c.path, c.staged);
    ASSERT_TRUE(sides) << c.path;
    EXPECT_EQ(sides->old_text, c.old_text) << c.path << " " << c.staged;
    EXPECT_EQ(sides->new_text, c.new_text) << c.path << " " << c.staged;
  }

  repo.git("commit -q -m second");
  auto in_root = diffs::prose_versions_in_revision(repo.root(), "a.md", root_commit);
  ASSERT_TRUE(in_root);
  EXPECT_EQ(in_root->old_text, std::nullopt);
  EXPECT_EQ(in_root->new_text, std::optional<std::string>("head\n"));
  auto in_second = diffs::prose_versions_in_revision(repo.root(), "a.md", "HEAD");
  ASSERT_TRUE(in_second);
  EXPECT_EQ(in_second->old_text, std::optional<std::string>("head\n"));
  EXPECT_EQ(in_second->new_text, std::optional<std::string>("index\n"));
}

}  // namespace
}  // namespace tarnwick::git
