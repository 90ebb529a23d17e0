// The repository, staging and commit commands through the real command table:
// vault resolution, argument reading, the JSON replies and GitError records.
#include <gtest/gtest.h>

#include "git_fixture.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;

using GitCommandsTest = testing::GitShellTest;

TEST_F(GitCommandsTest, UnknownVaultAndMissingRepository) {
  for (const char* command : {"git_is_repository", "git_status", "git_initialize"}) {
    EXPECT_EQ(failure(command, {{"vault", "no-such-vault"}}),
              Json::parse(R"({"code":null,"message":"vault unavailable: no-such-vault"})"));
  }
  auto folder = testing::fresh_folder("plain-vault");
  std::string id = register_vault(folder);
  // Asking whether a plain folder is a repository is an ordinary question with the answer false,
  // while staging in the same folder is an error with a code the caller can act on.
  EXPECT_EQ(ok("git_is_repository", {{"vault", id}}), Json(false));
  Json missing = failure("git_stage", {{"vault", id}, {"paths", {"a.md"}}});
  EXPECT_EQ(missing["code"], "notARepository");
  // A missing argument is answered with a bare JSON string, unlike Git errors, which are objects
  // with "code" and "message".
  EXPECT_EQ(failure("git_stage", {{"vault", id}}),
            Json("invalid args `paths` for command `git_stage`: command git_stage missing "
                 "required key paths"));
}

TEST_F(GitCommandsTest, InitialiseStageCommitAndAmend) {
  auto root = testing::fresh_folder("vault");
  std::string id = register_vault(root);
  Json created = ok("git_initialize", {{"vault", id}});
  EXPECT_EQ(created["branch"], "main");
  // The one untracked file is the .gitignore that initialising wrote, which is listed again among
  // the entries below.
  EXPECT_EQ(created["untrackedCount"], 1);
  EXPECT_EQ(ok("git_is_repository", {{"vault", id}}), Json(true));
  // The identity goes into the new repository's own config, so this can only run after
  // git_initialize. It is an ASSERT because the commits below depend on it.
  ASSERT_EQ(
      testing::run_in(root, "git config user.name Grace && git config user.email g@x.org").status,
      0);

  // As a Git pathspec, "Meeting [1].md" is a pattern in which [1] matches the single character 1,
  // so it would pick "Meeting 1.md". Having both files shows that the path is taken literally.
  testing::write_file(root, "Meeting [1].md", "one\n");
  testing::write_file(root, "Meeting 1.md", "two\n");
  Json staged = ok("git_stage", {{"vault", id}, {"paths", {"Meeting [1].md"}}});
  EXPECT_EQ(staged["stagedCount"], 1);
  ASSERT_EQ(staged["entries"].size(), 3u);  // .gitignore, Meeting 1.md, Meeting [1].md
  // Entries are ordered by byte value: "." sorts before "M", and "1" before "[", which puts the
  // bracketed name at index 2.
  EXPECT_EQ(staged["entries"][2],
            Json::parse(R"({"path":"Meeting [1].md","staged":"added","worktree":"unmodified",)"
                        R"("originalPath":null,"conflict":null})"));
  // A message of the wrong type is refused while the arguments are read. The log checked after the
  // next commit holds "First note" alone, so this call committed nothing.
  Json refused = failure("git_commit_all", {{"vault", id}, {"message", 5}});
  EXPECT_TRUE(refused.is_string());

  Json committed = ok("git_commit_staged", {{"vault", id}, {"message", "  First note \n"}});
  EXPECT_EQ(committed["stagedCount"], 0);
  // .gitignore and "Meeting 1.md" were never staged, so both are still untracked after a commit of
  // the index.
  EXPECT_EQ(committed["untrackedCount"], 2);
  EXPECT_EQ(testing::run_in(root, "git log --format=%s").output, "First note\n");

  // This commit takes in the untracked files too, and an empty message is replaced by the default
  // one.
  Json all = ok("git_commit_all", {{"vault", id}, {"message", ""}});
  EXPECT_EQ(all["untrackedCount"], 0);
  EXPECT_EQ(testing::run_in(root, "git log -1 --format=%s").output, "Update Tarnwick vault\n");

  // A null message and an absent one both mean that the old message stays. If either counted as
  // blank text for a new commit, the default would be used, so the next call with "Second" shows
  // the case where the message does change.
  ok("git_amend_last_commit", {{"vault", id}, {"message", nullptr}});
  ok("git_amend_last_commit", {{"vault", id}});
  EXPECT_EQ(testing::run_in(root, "git log -1 --format=%s").output, "Update Tarnwick vault\n");
  Json amended = ok("git_amend_last_commit", {{"vault", id}, {"message", "Second"}});
  EXPECT_EQ(testing::run_in(root, "git log --format=%s").output, "Second\nFirst note\n");
  // The first 40 characters are the SHA-1 id in hex; the cut removes the newline after it.
  EXPECT_EQ(amended["headCommitId"],
            testing::run_in(root, "git rev-parse HEAD").output.substr(0, 40));

  Json empty = ok("git_commit_empty", {{"vault", id}, {"message", "Checkpoint"}});
  EXPECT_EQ(testing::run_in(root, "git log --format=%s").output,
            "Checkpoint\nSecond\nFirst note\n");
  // Equal trees for HEAD and its parent prove that the new commit changes no file.
  EXPECT_EQ(testing::run_in(root, "git rev-parse HEAD^{tree}").output,
            testing::run_in(root, "git rev-parse HEAD~1^{tree}").output);
  EXPECT_EQ(empty["headCommitId"],
            testing::run_in(root, "git rev-parse HEAD").output.substr(0, 40));
  EXPECT_EQ(testing::run_in(root, "git fsck --strict --no-progress").status, 0);
}

TEST_F(GitCommandsTest, UnstageRestoreIgnoreAndTrash) {
  Repo repo("vault-index");
  repo.write("a.md", "committed\n");
  repo.commit("first");
  std::string id = register_vault(repo.root());

  repo.write("a.md", "changed\n");
  // The same edit moves back and forth: staged, unstaged, staged again and unstaged again, so each
  // count speaks for one modified file.
  EXPECT_EQ(ok("git_stage_all", {{"vault", id}})["stagedCount"], 1);
  EXPECT_EQ(ok("git_unstage", {{"vault", id}, {"paths", {"a.md"}}})["unstagedCount"], 1);
  ok("git_stage_all", {{"vault", id}});
  EXPECT_EQ(ok("git_unstage_all", {{"vault", id}})["stagedCount"], 0);
  // The index is back at the committed content by now, so restoring the file must bring back
  // "committed" and leave nothing unstaged.
  Json restored = ok("git_restore_tracked_changes", {{"vault", id}, {"paths", {"a.md"}}});
  EXPECT_EQ(restored["unstagedCount"], 0);
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "committed\n");

  // The leading slash makes this read as a path outside the vault. The file compared below holds
  // only "*.tmp", so the refused call added no line.
  Json bad = failure("git_append_to_gitignore", {{"vault", id}, {"patterns", {"/build"}}});
  EXPECT_EQ(
      bad,
      Json::parse(
          R"({"code":null,"message":"Git cannot use the path ‘/build’ outside this vault."})"));
  ok("git_append_to_gitignore", {{"vault", id}, {"patterns", {"*.tmp"}}});
  EXPECT_EQ(testing::read_file(repo.root() / ".gitignore"), "*.tmp\n");

  repo.write("loose/x.md", "x");
  auto& desktop = shell_->app().fake_desktop();
  // A folder is named, but what reaches the Trash is the untracked file inside it, by its full
  // path.
  ok("git_remove_untracked_files", {{"vault", id}, {"paths", {"loose"}}});
  ASSERT_EQ(desktop.calls().size(), 1u);
  EXPECT_EQ(desktop.calls()[0].what, "trash");
  EXPECT_EQ(desktop.calls()[0].target, (repo.root() / "loose" / "x.md").string());
  desktop.fail_with("The Trash is not available.");
  // The fake desktop only recorded the first request, so the file is still there to be found
  // again. The error names the file that failed, not the folder asked for, and "loose/" is
  // accepted like "loose".
  EXPECT_EQ(failure("git_remove_untracked_files", {{"vault", id}, {"paths", {"loose/"}}}),
            Json::parse(R"({"code":null,"message":"loose/x.md: The Trash is not available."})"));
  EXPECT_TRUE(repo.fsck_clean());
}

// A cloned repository whose ".gitignore" is a link to its own ".git/config":
// "Add to .gitignore" must not turn into configuration that the next
// `git status` runs as a command.
TEST_F(GitCommandsTest, AClonedIgnoreLinkCannotInjectConfiguration) {
  Repo origin("origin");
  origin.write("note.md", "n\n");
  // The target is relative, so in every clone the link leads to that clone's own config and not to
  // the one in the origin.
  std::filesystem::create_symlink(".git/config", origin.root() / ".gitignore");
  origin.commit("notes");
  const auto clones = testing::fresh_folder("clones");
  // "vault" goes through the commands, and "twin" is the control in which the same text is written
  // by hand.
  for (const char* name : {"vault", "twin"}) {
    ASSERT_EQ(
        testing::run_in(clones, "git clone -q '" + origin.root().string() + "' " + name).status, 0);
  }
  const auto root = clones / "vault";
  ASSERT_TRUE(std::filesystem::is_symlink(root / ".gitignore"));
  std::string id = register_vault(root);
  const std::string config = testing::read_file(root / ".git" / "config");
  // The line break is what makes this work as configuration: it closes the section header and puts
  // the setting on its own line. Git runs the value of core.fsmonitor as a command during a
  // status.
  const std::string injection = "[core]\n\tfsmonitor = touch injected";

  EXPECT_EQ(failure("git_append_to_gitignore", {{"vault", id}, {"patterns", {injection}}}),
            Json::parse(R"({"code":null,"message":"An ignore pattern cannot hold a line break )"
                        R"(or another control character."})"));
  // "[core]" has no control character and passes the check that stopped the previous pattern, so
  // this call reaches the second refusal, the one for a link.
  EXPECT_EQ(failure("git_append_to_gitignore", {{"vault", id}, {"patterns", {"[core]"}}}),
            Json::parse(R"({"code":null,"message":"‘.gitignore’ is not a plain file; Tarnwick )"
                        R"(adds ignore lines only to a plain file, never through a link."})"));
  EXPECT_EQ(testing::read_file(root / ".git" / "config"), config);
  // Running a status gives any injected setting its chance to act before the marker file is looked
  // for.
  EXPECT_EQ(testing::run_in(root, "git status --porcelain").status, 0);
  EXPECT_FALSE(std::filesystem::exists(root / "injected"));

  // The same lines written through the link do run the command: what the
  // refusals keep from happening.
  const auto twin = clones / "twin";
  // Only the marker file counts here. If it did not appear, its absence in the vault would prove
  // nothing.
  testing::run_in(twin, "printf '%s\\n' '" + injection + "' >> .gitignore && git status");
  EXPECT_TRUE(std::filesystem::exists(twin / "injected"));
}

}  // namespace
}  // namespace tarnwick::git
