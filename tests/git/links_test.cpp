// Writes of the staging commands never pass through a link: restoring files
// under a folder that is a link, and the ignore file as a link, whatever it
// points at. Everything outside is compared before and after.
#include <gtest/gtest.h>

#include <functional>

#include "git_fixture.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

using testing::Repo;
namespace stdfs = std::filesystem;

GitError outside(const std::string& path) {
  return GitError::plain("Git cannot use the path \u2018" + path + "\u2019 outside this vault.");
}

TEST(GitLinkTest, RestoreNeverWritesThroughALinkedFolder) {
  struct Case {
    const char* name;
    const char* linked;  // the tracked folder replaced by a link to the outside
    std::vector<std::string> paths;
    std::string refused;
  };
  const Case cases[] = {
      {"a file below the link", "notes", {"notes/a.md"}, "notes/a.md"},
      {"the linked folder itself", "notes", {"notes"}, "notes/a.md"},
      {"a file the outside lacks", "notes", {"notes/b.md"}, "notes/b.md"},
      {"a link further down", "notes/sub", {"notes/sub/c.md"}, "notes/sub/c.md"},
      {"after a file that could be restored", "notes", {"top.md", "notes/a.md"}, "notes/a.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo("restore-link");
    for (const char* name : {"top.md", "notes/a.md", "notes/b.md", "notes/sub/c.md"})
      repo.write(name, "committed\n");
    repo.commit("first");
    repo.write("top.md", "edited\n");

    const stdfs::path outside_folder = testing::fresh_folder("outside");
    for (const char* name : {"a.md", "c.md", "sub/c.md", "keep.md"})
      testing::write_file(outside_folder, name, "outside\n");
    stdfs::remove_all(repo.root() / c.linked);
    stdfs::create_symlink(outside_folder, repo.root() / c.linked);
    const std::string before = testing::snapshot(outside_folder);

    auto refused = restore_tracked_changes(repo.root(), c.paths);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), outside(c.refused));
    EXPECT_EQ(testing::snapshot(outside_folder), before);
    EXPECT_EQ(testing::read_file(repo.root() / "top.md"), "edited\n");
    EXPECT_TRUE(stdfs::is_symlink(repo.root() / c.linked));
    EXPECT_TRUE(repo.fsck_clean());
  }
}

// The working file itself replaced by a link: restoring replaces the link, as
// git does, and the file it pointed at keeps its bytes. A tracked link comes
// back as a link.
TEST(GitLinkTest, RestoreReplacesALinkInPlaceOfAFile) {
  const stdfs::path outside_folder = testing::fresh_folder("outside-file");
  testing::write_file(outside_folder, "victim.md", "outside\n");
  const auto prepare = [&](const Repo& repo) {
    repo.write("a.md", "committed\n");
    repo.write("b.md", "b\n");
    stdfs::create_symlink("b.md", repo.root() / "to-b.md");
    repo.commit("first");
    stdfs::remove(repo.root() / "a.md");
    stdfs::create_symlink(outside_folder / "victim.md", repo.root() / "a.md");
    stdfs::remove(repo.root() / "to-b.md");
  };
  Repo ours("restore-leaf"), twin("restore-leaf-twin");
  prepare(ours);
  prepare(twin);
  const std::string before = testing::snapshot(outside_folder);

  auto restored = restore_tracked_changes(ours.root(), {"a.md", "to-b.md"});
  ASSERT_TRUE(restored) << restored.error().message;
  twin.git("restore -- a.md to-b.md");
  EXPECT_EQ(testing::snapshot(outside_folder), before);
  EXPECT_FALSE(stdfs::is_symlink(ours.root() / "a.md"));
  EXPECT_EQ(testing::read_file(ours.root() / "a.md"), "committed\n");
  EXPECT_EQ(stdfs::read_symlink(ours.root() / "to-b.md"), "b.md");
  EXPECT_EQ(ours.git("status --porcelain"), twin.git("status --porcelain"));
  EXPECT_EQ(ours.git("status --porcelain"), "");
  EXPECT_EQ(restored->unstaged_count, 0u);
  EXPECT_TRUE(ours.fsck_clean());
}

// A ".gitignore" that is a link is never written, wherever it points: out of
// the vault, inside it, at the repository's own configuration, or nowhere.
TEST(GitLinkTest, ALinkedIgnoreFileIsNeverFollowed) {
  const GitError not_plain = GitError::plain(
      "\u2018.gitignore\u2019 is not a plain file; Tarnwick adds ignore lines only to a plain "
      "file, never through a link.");
  const stdfs::path outside_folder = testing::fresh_folder("outside-ignore");
  testing::write_file(outside_folder, "victim", "keep\n");
  struct Case {
    const char* name;
    std::function<void(const Repo&)> make;
  };
  const Case cases[] = {
      {"out of the vault",
       [&](const Repo& repo) {
         stdfs::create_symlink(outside_folder / "victim", repo.root() / ".gitignore");
       }},
      {"inside the vault",
       [](const Repo& repo) {
         repo.write("config/ignore", "a\n");
         stdfs::create_symlink("config/ignore", repo.root() / ".gitignore");
       }},
      {"the repository's configuration",
       [](const Repo& repo) { stdfs::create_symlink(".git/config", repo.root() / ".gitignore"); }},
      {"nowhere",
       [](const Repo& repo) { stdfs::create_symlink("gone", repo.root() / ".gitignore"); }},
      {"a folder", [](const Repo& repo) { stdfs::create_directory(repo.root() / ".gitignore"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo("ignore-link");
    c.make(repo);
    const std::string inside = testing::snapshot(repo.root());
    const std::string outside = testing::snapshot(outside_folder);

    auto appended = append_to_gitignore(repo.root(), {"build/"});
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error(), not_plain);
    EXPECT_EQ(testing::snapshot(repo.root()), inside);
    EXPECT_EQ(testing::snapshot(outside_folder), outside);
  }

  // Putting a folder under Git with such a link: the repository is made, the
  // link is left alone and the refusal is answered.
  const stdfs::path folder = testing::fresh_folder("init-link");
  stdfs::create_symlink(outside_folder / "victim", folder / ".gitignore");
  auto created = initialize(folder);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), not_plain);
  EXPECT_TRUE(is_repository(folder));
  EXPECT_EQ(testing::read_file(outside_folder / "victim"), "keep\n");
}

}  // namespace
}  // namespace tarnwick::git::staging
