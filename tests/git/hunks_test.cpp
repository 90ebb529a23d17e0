// The writing diff operations: one hunk staged, unstaged or discarded against
// what git apply does with that hunk cut by hand on a twin repository; whole
// patches; restore from a revision. git fsck after every write.
#include <gtest/gtest.h>

#include <sstream>

#include "git_fixture.h"
#include "tarnwick/git/diffs.h"

namespace tarnwick::git {
namespace {

using diffs::HunkAction;
using diffs::HunkRanges;
using testing::Repo;

TEST(HunkRanges, HeaderGrammar) {
  struct Case {
    std::string header;
    std::optional<HunkRanges> ranges;
  };
  const Case cases[] = {
      {"@@ -1,3 +1,4 @@", HunkRanges{1, 3, 1, 4}},
      {"@@ -3 +3 @@", HunkRanges{3, 1, 3, 1}},
      {"@@ -10,2 +12,0 @@ int main(void)", HunkRanges{10, 2, 12, 0}},
      {"@@ -0,0 +1,2 @@\n", HunkRanges{0, 0, 1, 2}},
      {"@@ -1 +2", HunkRanges{1, 1, 2, 1}},
      {"@@ -+1,+2 ++3,4 @@", HunkRanges{1, 2, 3, 4}},
      {"@@ -4294967295,1 +1 @@", HunkRanges{4294967295u, 1, 1, 1}},
      {"@@ -4294967296,1 +1 @@", std::nullopt},
      {"@@ --1 +1 @@", std::nullopt},
      {"@@ -1,-1 +1 @@", std::nullopt},
      {"@@ -1,2,3 +1 @@", std::nullopt},
      {"@@ -1, 2 +1 @@", std::nullopt},
      {"@@ -1+1 @@", std::nullopt},
      {"@@-1 +1 @@", std::nullopt},
      {" @@ -1 +1 @@", std::nullopt},
      {"@@ -1 +1@@", std::nullopt},
      {"@@ - +1 @@", std::nullopt},
      {"@@ -1 + @@", std::nullopt},
      {"@@ -1 +", std::nullopt},
      {"@@ -1,+ +1 @@", std::nullopt},
      {"word", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(diffs::hunk_ranges(c.header), c.ranges) << c.header;
}

constexpr std::string_view kThirty =
    "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl12\nl13\nl14\nl15\n"
    "l16\nl17\nl18\nl19\nl20\nl21\nl22\nl23\nl24\nl25\nl26\nl27\nl28\nl29\nl30\n";

// kThirty with three separate changes, one per hunk.
std::string three_changes() {
  std::string text(kThirty);
  text.replace(text.find("l2\n"), 3, "L2\n");
  text.replace(text.find("l15\n"), 4, "L15\nadded\n");
  text.replace(text.find("l28\n"), 4, "");
  return text;
}

// The header and the lines of hunk `n` (0-based) of a one-file patch.
struct Cut {
  std::string header;  // the "@@" line without its line feed
  std::string patch;   // the file header and that hunk alone
};
Cut cut_hunk(const std::string& patch, std::size_t n) {
  std::istringstream in(patch);
  std::string head;
  std::vector<std::string> hunks;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("@@"))
      hunks.emplace_back();
    if (hunks.empty())
      head += line + "\n";
    else
      hunks.back() += line + "\n";
  }
  return {hunks.at(n).substr(0, hunks.at(n).find('\n')), head + hunks.at(n)};
}

// A copy of the repository, for git to do by hand what we do.
Repo twin_of(const Repo& repo) {
  Repo twin("twin");
  std::filesystem::remove_all(twin.root());
  std::filesystem::copy(
      repo.root(), twin.root(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  return twin;
}

std::string staged_text(const Repo& repo, const std::string& path) {
  return repo.git("show :" + path);
}

class HunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write("n.md", kThirty);
    repo_.write("other.md", "other\n");
    repo_.commit("base");
    repo_.write("n.md", three_changes());
  }

  std::expected<status::RepositoryStatus, GitError> act(const std::string& header,
                                                        HunkAction action) {
    return diffs::apply_hunk(repo_.root(), "n.md", header, action);
  }

  Repo repo_{"hunks"};
};

TEST_F(HunkTest, StagingTheSecondHunkStagesItAlone) {
  const std::string patch = repo_.git("diff -- n.md");
  const Cut second = cut_hunk(patch, 1);
  Repo twin = twin_of(repo_);
  testing::write_file(twin.root(), "hunk.patch", second.patch);
  twin.git("apply --cached hunk.patch");

  auto status = act(second.header, HunkAction::stage);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(staged_text(repo_, "n.md"), staged_text(twin, "n.md"));
  EXPECT_EQ(testing::read_file(repo_.root() / "n.md"), three_changes());
  // What is left unstaged is the other two hunks.
  const std::string left = repo_.git("diff -- n.md");
  EXPECT_EQ(std::count(left.begin(), left.end(), '@') / 4, 2);
  EXPECT_EQ(status->staged_count, 1u);
  EXPECT_TRUE(repo_.fsck_clean());
}

TEST_F(HunkTest, UnstageAndDiscardLeaveTheOtherSideAlone) {
  repo_.git("add n.md");
  const Cut staged_second = cut_hunk(repo_.git("diff --cached -- n.md"), 1);
  Repo twin = twin_of(repo_);
  testing::write_file(twin.root(), "hunk.patch", staged_second.patch);
  twin.git("apply -R --cached hunk.patch");

  auto unstaged = act(staged_second.header, HunkAction::unstage);
  ASSERT_TRUE(unstaged) << unstaged.error().message;
  EXPECT_EQ(staged_text(repo_, "n.md"), staged_text(twin, "n.md"));
  EXPECT_EQ(testing::read_file(repo_.root() / "n.md"), three_changes());
  EXPECT_TRUE(repo_.fsck_clean());

  // Now the unstaged diff holds that hunk alone; throw it away.
  const std::string index_before = staged_text(repo_, "n.md");
  const Cut unstaged_hunk = cut_hunk(repo_.git("diff -- n.md"), 0);
  testing::write_file(twin.root(), "work.patch", unstaged_hunk.patch);
  twin.git("apply -R work.patch");
  auto discarded = act(unstaged_hunk.header, HunkAction::discard);
  ASSERT_TRUE(discarded) << discarded.error().message;
  EXPECT_EQ(testing::read_file(repo_.root() / "n.md"), testing::read_file(twin.root() / "n.md"));
  EXPECT_EQ(staged_text(repo_, "n.md"), index_before);
  EXPECT_EQ(repo_.git("diff -- n.md"), "");
  EXPECT_TRUE(repo_.fsck_clean());
}

TEST_F(HunkTest, AMovedHunkOrABadHeaderWritesNothing) {
  const Cut second = cut_hunk(repo_.git("diff -- n.md"), 1);
  repo_.write("n.md", "new first line\n" + three_changes());
  const std::string before = testing::snapshot(repo_.root());

  auto moved = act(second.header, HunkAction::stage);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), GitError::of_kind(GitErrorKind::patch_does_not_apply,
                                             "The file changed since this diff was read."));
  auto word = act("word", HunkAction::discard);
  ASSERT_FALSE(word);
  EXPECT_EQ(word.error(), GitError::of_kind(GitErrorKind::patch_does_not_apply,
                                            "\u2018word\u2019 is not a hunk header."));
  EXPECT_EQ(testing::snapshot(repo_.root()), before);

  // The function context after " @@" does not matter; the four numbers do.
  const Cut now_second = cut_hunk(repo_.git("diff -- n.md"), 1);
  const std::string bare = now_second.header.substr(0, now_second.header.find(" @@") + 3);
  auto staged = act(bare + " some context", HunkAction::stage);
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_TRUE(repo_.fsck_clean());
}

TEST(Hunks, DiscardingTheHunkOfAnUntrackedFile) {
  Repo repo("hunks-untracked");
  repo.write("a.md", "a\n");
  repo.commit("base");
  repo.write("new.md", "one\ntwo\n");
  auto diff = diffs::diff(repo.root(), "new.md", false);
  ASSERT_TRUE(diff);
  const Cut only = cut_hunk(diff->patch, 0);
  auto discarded = diffs::apply_hunk(repo.root(), "new.md", only.header, HunkAction::discard);
  ASSERT_TRUE(discarded) << discarded.error().message;
  EXPECT_FALSE(std::filesystem::exists(repo.root() / "new.md"));
  EXPECT_EQ(repo.git("status --porcelain"), "");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(ApplyPatch, OnlyPatchesOfThePathApply) {
  Repo repo("apply-patch");
  repo.write("a.md", "one\ntwo\n");
  repo.write("b.md", "bee\n");
  repo.commit("base");
  repo.write("a.md", "one\nTWO\n");
  repo.write("b.md", "BEE\n");
  const std::string two_files = repo.git("diff");
  const std::string a_only = repo.git("diff -- a.md");
  repo.git("checkout -q -- .");
  repo.write("c.md", "created\n");
  repo.git("add -N c.md");
  const std::string creation = repo.git("diff -- c.md");
  repo.git("rm -q --cached c.md");
  std::filesystem::remove(repo.root() / "c.md");
  repo.git("mv b.md renamed.md");
  const std::string rename_to = repo.git("diff --cached -M -- b.md renamed.md");
  repo.git("mv renamed.md b.md");

  const std::string before = testing::snapshot(repo.root());
  const GitError other = GitError::plain(
      "The patch names a file other than the one being "
      "changed.");
  for (const std::string& patch : {two_files, creation}) {
    auto refused = diffs::apply_patch(repo.root(), "a.md", patch, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), other);
  }
  auto garbage = diffs::apply_patch(repo.root(), "a.md", "not a patch at all", false);
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().message, "no patch found");
  EXPECT_EQ(testing::snapshot(repo.root()), before);

  auto to_index = diffs::apply_patch(repo.root(), "a.md", a_only, true);
  ASSERT_TRUE(to_index) << to_index.error().message;
  EXPECT_EQ(repo.git("show :a.md"), "one\nTWO\n");
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "one\ntwo\n");
  auto to_worktree = diffs::apply_patch(repo.root(), "a.md", a_only, false);
  ASSERT_TRUE(to_worktree) << to_worktree.error().message;
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "one\nTWO\n");

  // A creation of the path itself, and a rename of another file to it.
  auto created = diffs::apply_patch(repo.root(), "c.md", creation, false);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(testing::read_file(repo.root() / "c.md"), "created\n");
  auto renamed = diffs::apply_patch(repo.root(), "renamed.md", rename_to, true);
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_NE(repo.git("ls-files --stage renamed.md"), "");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(Restore, RewritesWorkingFilesAndKeepsTheIndex) {
  Repo repo("restore");
  repo.write("a.md", "old\n");
  repo.write("Meeting 1.md", "one\n");
  repo.write("Meeting [1].md", "bracket\n");
  repo.write("d/x.md", "x\n");
  const std::string first = repo.commit("first");
  repo.write("a.md", "committed\n");
  repo.write("Meeting 1.md", "one changed\n");
  repo.write("Meeting [1].md", "bracket changed\n");
  repo.write("d/x.md", "x2\n");
  repo.commit("second");
  repo.write("a.md", "staged\n");
  repo.git("add a.md");
  repo.write("a.md", "working\n");

  const std::string before = testing::snapshot(repo.root());
  auto nothing = diffs::restore(repo.root(), {}, "HEAD");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(testing::snapshot(repo.root()), before);
  auto bad_revision = diffs::restore(repo.root(), {}, "no-such");
  ASSERT_FALSE(bad_revision);
  EXPECT_EQ(bad_revision.error().code, GitErrorKind::bad_revision);
  auto bad_path = diffs::restore(repo.root(), {"a.md", "d/../x"}, "no-such");
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error(),
            GitError::plain("Git cannot use the path \u2018d/../x\u2019 outside this vault."));

  auto restored = diffs::restore(repo.root(), {"a.md", "Meeting [1].md", "d"}, first);
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "old\n");
  EXPECT_EQ(repo.git("show :a.md"), "staged\n");
  EXPECT_EQ(testing::read_file(repo.root() / "Meeting [1].md"), "bracket\n");
  EXPECT_EQ(testing::read_file(repo.root() / "Meeting 1.md"), "one changed\n");
  EXPECT_EQ(testing::read_file(repo.root() / "d/x.md"), "x\n");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(Restore, NeverWritesThroughALinkedFolder) {
  Repo repo("restore-link");
  repo.write("notes/a.md", "a\n");
  const std::string first = repo.commit("first");
  const auto outside = testing::fresh_folder("outside");
  std::filesystem::remove_all(repo.root() / "notes");
  std::filesystem::create_directory_symlink(outside, repo.root() / "notes");
  const std::string before = testing::snapshot(outside);
  auto refused = diffs::restore(repo.root(), {"notes/a.md"}, first);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Git cannot use the path \u2018notes/a.md\u2019 outside "
            "this vault.");
  EXPECT_EQ(testing::snapshot(outside), before);
}

}  // namespace
}  // namespace tarnwick::git
