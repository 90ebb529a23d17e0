// Merges, their conflicts and their abort through the command table, each
// beside the git CLI doing the same on a twin repository.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

#include "git_fixture.h"
#include "shell_fixture.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;

using GitMergeTest = testing::GitShellTest;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

std::pair<std::unique_ptr<Repo>, std::unique_ptr<Repo>> twins(
    const std::string& name, const std::function<void(const Repo&)>& make) {
  auto ours = std::make_unique<Repo>(name);
  auto twin = std::make_unique<Repo>(name + "-twin");
  make(*ours);
  make(*twin);
  return {std::move(ours), std::move(twin)};
}

// main and feature each change a file of their own after "base"; feature
// also adds "added.md".
void diverged(const Repo& repo) {
  repo.write("a.md", "base\n");
  repo.write("b.md", "base\n");
  repo.write("notes/u.md", "base\n");
  repo.commit("base");
  repo.git("checkout -q -b feature");
  repo.write("b.md", "feature\n");
  repo.write("added.md", "added\n");
  repo.commit("feature work");
  repo.git("checkout -q main");
  repo.write("a.md", "main\n");
  repo.commit("main work");
}

// Local work the operations must keep: an edit of a note none of them
// touches, and an untracked note.
void local_edits(const Repo& repo) {
  repo.write("notes/u.md", "my unrelated edit\n");
  repo.write("notes/loose.md", "untracked\n");
}

TEST_F(GitMergeTest, AncestorFastForwardAndCleanMergeAsOnTheTwin) {
  auto [ours, twin] = twins("merge", diverged);
  std::string id = register_vault(ours->root());
  const std::string head = trimmed(ours->git("rev-parse HEAD"));
  Json same = ok("git_merge", {{"vault", id}, {"reference", "HEAD~1"}});
  EXPECT_EQ(same["headCommitId"], head);
  EXPECT_EQ(trimmed(ours->git("rev-parse HEAD")), head);

  for (const Repo* repo : {ours.get(), twin.get()})
    local_edits(*repo);
  Json merged = ok("git_merge", {{"vault", id}, {"reference", "feature"}});
  twin->git("merge -q --no-edit feature");
  EXPECT_EQ(merged["operation"], "none");
  EXPECT_EQ(merged["isMidOperation"], false);
  EXPECT_EQ(testing::local_work(*ours), testing::local_work(*twin));
  const std::string last = "log -1 --format='%T%n%s%n%b' && git log -1 --format=%P | wc -w";
  EXPECT_EQ(ours->git(last), twin->git(last));
  EXPECT_EQ(trimmed(ours->git("log -1 --format=%P")),
            head + " " + trimmed(ours->git("rev-parse feature")));
  EXPECT_FALSE(std::filesystem::exists(ours->root() / ".git" / "MERGE_HEAD"));

  // main is now ahead of feature: merged into feature, it fast-forwards.
  ok("git_checkout_branch", {{"vault", id}, {"name", "feature"}, {"force", false}});
  twin->git("checkout -q feature");
  Json forward = ok("git_merge", {{"vault", id}, {"reference", "main"}});
  twin->git("merge -q main");
  EXPECT_EQ(forward["branch"], "feature");
  EXPECT_EQ(trimmed(ours->git("rev-parse feature")), trimmed(ours->git("rev-parse main")));
  EXPECT_EQ(testing::local_work(*ours), testing::local_work(*twin));
  EXPECT_EQ(ours->git("reflog -1 --format=%gs feature"), "fast-forward\n");
  EXPECT_TRUE(ours->fsck_clean());
}

TEST_F(GitMergeTest, AMergeOverLocalChangesIsRefusedAndChangesNothing) {
  Repo repo("merge-refused");
  diverged(repo);
  std::string id = register_vault(repo.root());
  for (const auto& [path, content] : std::vector<std::pair<std::string, std::string>>{
           {"b.md", "edited where the merge writes\n"},  // tracked edit
           {"added.md", "untracked where the merge adds\n"}}) {
    repo.write(path, content);
    const std::string before = testing::local_work(repo) + repo.git("rev-parse HEAD");
    EXPECT_EQ(failure("git_merge", {{"vault", id}, {"reference", "feature"}})["code"],
              "mergeConflict")
        << path;
    EXPECT_EQ(testing::local_work(repo) + repo.git("rev-parse HEAD"), before) << path;
    EXPECT_FALSE(std::filesystem::exists(repo.root() / ".git" / "MERGE_HEAD"));
    repo.git("checkout -q -- .");
    std::filesystem::remove(repo.root() / "added.md");
  }
  // So is a fast-forward over an edit of a file it would rewrite.
  repo.git("checkout -q feature");
  repo.write("a.md", "edited\n");
  EXPECT_EQ(failure("git_merge", {{"vault", id}, {"reference", "main"}})["code"], "mergeConflict");
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "edited\n");
  EXPECT_EQ(repo.git("rev-parse HEAD"), repo.git("rev-parse feature"));

  Repo unborn("merge-unborn");
  unborn.write("x.md", "x\n");
  unborn.commit("x");
  unborn.git("checkout -q --orphan fresh");
  unborn.git("rm -q -r --cached .");
  std::string unborn_id = register_vault(unborn.root());
  EXPECT_EQ(failure("git_merge", {{"vault", unborn_id}, {"reference", "main"}})["code"],
            "noCommitsYet");
  EXPECT_EQ(failure("git_merge", {{"vault", id}, {"reference", "nothing-here"}})["code"],
            "badRevision");
}

TEST_F(GitMergeTest, FastForwardOnlyRefusesDivergedHistory) {
  Repo repo("ff-only");
  diverged(repo);
  ensure_library();
  auto opened = open_repository(repo.root());
  ASSERT_TRUE(opened);
  const std::string before = testing::local_work(repo) + repo.git("rev-parse HEAD");
  auto feature = merging::annotated(opened->get(), "feature");
  ASSERT_TRUE(feature);
  auto refused = merging::fast_forward_only(opened->get(), feature->get());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            GitError::plain(
                "This branch and the remote have both moved on, so it cannot be fast-forwarded."));
  EXPECT_EQ(testing::local_work(repo) + repo.git("rev-parse HEAD"), before);

  auto ancestor = merging::annotated(opened->get(), "HEAD~1");
  ASSERT_TRUE(ancestor);
  EXPECT_TRUE(merging::fast_forward_only(opened->get(), ancestor->get()));
  repo.git("checkout -q feature~1");
  auto forward = merging::fast_forward_only(opened->get(), feature->get());
  ASSERT_TRUE(forward) << forward.error().message;
  EXPECT_EQ(repo.git("rev-parse HEAD"), repo.git("rev-parse feature"));
}

TEST_F(GitMergeTest, ConflictsThenContinue) {
  auto [ours, twin] = twins("conflict", [](const Repo& repo) {
    testing::merge_with_conflict(repo, "a.md");
    repo.git("merge --abort");
  });
  std::string id = register_vault(ours->root());
  const std::string head = trimmed(ours->git("rev-parse HEAD"));
  Json stopped = ok("git_merge", {{"vault", id}, {"reference", "other"}});
  EXPECT_NE(twin->try_git("merge other").status, 0);
  EXPECT_EQ(stopped["operation"], "merge");
  EXPECT_EQ(stopped["isMidOperation"], true);
  EXPECT_EQ(stopped["conflictCount"], 1);
  EXPECT_EQ(ours->git("ls-files -s") + ours->git("status --porcelain"),
            twin->git("ls-files -s") + twin->git("status --porcelain"));

  EXPECT_EQ(failure("git_continue_operation", {{"vault", id}})["code"], "unmergedChanges");
  EXPECT_EQ(failure("git_commit_all", {{"vault", id}, {"message", "x"}})["code"],
            "unmergedChanges");
  Json versions = ok("git_conflict_versions", {{"vault", id}, {"path", "./a.md"}});
  EXPECT_EQ(versions["path"], "./a.md");
  EXPECT_EQ(versions["base"], "base\n");
  EXPECT_EQ(versions["current"], "main\n");
  EXPECT_EQ(versions["incoming"], "other\n");
  EXPECT_NE(versions["workingCopy"].get<std::string>().find("<<<<<<<"), std::string::npos);

  ours->write("a.md", "both\n");
  Json resolved =
      ok("git_resolve_conflict", {{"vault", id}, {"path", "a.md"}, {"resolution", "markResolved"}});
  EXPECT_EQ(resolved["conflictCount"], 0);
  EXPECT_EQ(resolved["operation"], "merge");
  ok("git_continue_operation", {{"vault", id}, {"message", "  Merged notes \n\n"}});
  EXPECT_EQ(ours->git("log -1 --format=%B"), "Merged notes\n");
  EXPECT_EQ(trimmed(ours->git("log -1 --format=%P")),
            head + " " + trimmed(ours->git("rev-parse other")));
  EXPECT_EQ(ours->git("status --porcelain"), "");
  EXPECT_TRUE(ours->fsck_clean());
}

TEST_F(GitMergeTest, ContinueWithoutPreparedMessageOrWithABrokenMergeHead) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    std::optional<std::string> subject;  // nullopt: refused
  };
  const Case cases[] = {
      {"no MERGE_MSG",
       [](const std::filesystem::path& git) { std::filesystem::remove(git / "MERGE_MSG"); },
       "Merge"},
      {"malformed MERGE_HEAD",
       [](const std::filesystem::path& git) {
         testing::write_file(git, "MERGE_HEAD", "not an id\n");
       },
       std::nullopt},
      {"MERGE_HEAD naming no commit",
       [](const std::filesystem::path& git) {
         testing::write_file(git, "MERGE_HEAD", std::string(40, 'a') + "\n");
       },
       std::nullopt},
      {"empty MERGE_HEAD",
       [](const std::filesystem::path& git) { testing::write_file(git, "MERGE_HEAD", ""); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    Repo repo("continue");
    testing::merge_with_conflict(repo, "a.md");
    repo.write("a.md", "resolved\n");
    repo.git("add a.md");
    c.damage(repo.root() / ".git");
    std::string id = register_vault(repo.root());
    const std::string head = repo.git("rev-parse HEAD");
    if (c.subject) {
      ok("git_continue_operation", {{"vault", id}, {"message", nullptr}});
      EXPECT_EQ(repo.git("log -1 --format=%s"), *c.subject + "\n") << c.name;
      EXPECT_EQ(repo.git("log -1 --format=%P | wc -w"), "2\n") << c.name;
    } else {
      Json refused = failure("git_continue_operation", {{"vault", id}});
      EXPECT_EQ(refused["code"], nullptr) << c.name;
      EXPECT_NE(refused["message"].get<std::string>().find("MERGE_HEAD"), std::string::npos);
      EXPECT_EQ(repo.git("rev-parse HEAD"), head) << c.name;
      EXPECT_EQ(ok("git_status", {{"vault", id}})["operation"], "merge") << c.name;
    }
    EXPECT_TRUE(repo.fsck_clean());
  }
}

// The sides of a conflict, each resolution, and paths the resolutions must
// not write through.
TEST_F(GitMergeTest, ConflictVersionsAndResolutions) {
  Repo repo("resolutions");
  repo.write("kept.md", "base\n");
  repo.write("gone.md", "base\n");
  repo.write("notes/x.md", "base\n");
  repo.commit("base");
  repo.git("checkout -q -b other");
  repo.write("both.md", "theirs\n");
  repo.write("kept.md", "theirs\n");
  std::filesystem::remove(repo.root() / "gone.md");
  repo.write("notes/x.md", "theirs\n");
  repo.commit("other");
  repo.git("checkout -q main");
  repo.write("both.md", "ours\n");
  std::filesystem::remove(repo.root() / "kept.md");
  repo.write("gone.md", "ours\n");
  repo.write("notes/x.md", "ours\n");
  repo.commit("main");
  std::string id = register_vault(repo.root());
  Json stopped = ok("git_merge", {{"vault", id}, {"reference", "other"}});
  EXPECT_EQ(stopped["conflictCount"], 4);

  Json added = ok("git_conflict_versions", {{"vault", id}, {"path", "both.md"}});
  EXPECT_EQ(added["base"], nullptr);
  EXPECT_EQ(added["current"], "ours\n");
  EXPECT_EQ(added["incoming"], "theirs\n");
  Json deleted = ok("git_conflict_versions", {{"vault", id}, {"path", "gone.md"}});
  EXPECT_EQ(deleted["incoming"], nullptr);
  EXPECT_EQ(deleted["workingCopy"], "ours\n");
  EXPECT_EQ(failure("git_conflict_versions", {{"vault", id}, {"path", "none.md"}}),
            Json::parse(R"({"code":null,"message":"‘none.md’ is not conflicted."})"));
  EXPECT_EQ(failure("git_conflict_versions", {{"vault", id}, {"path", "../x"}})["message"],
            "Git cannot use the path \u2018../x\u2019 outside this vault.");

  // A folder that became a link out of the vault is neither read nor written.
  const auto outside = testing::fresh_folder("outside");
  testing::write_file(outside, "x.md", "outside\n");
  std::filesystem::rename(repo.root() / "notes", repo.root() / "notes-moved");
  std::filesystem::create_directory_symlink(outside, repo.root() / "notes");
  const std::string outside_before = testing::snapshot(outside);
  const Json refused = Json::parse(
      R"({"code":null,"message":"Git cannot use the path ‘notes/x.md’ outside this vault."})");
  EXPECT_EQ(failure("git_conflict_versions", {{"vault", id}, {"path", "notes/x.md"}}), refused);
  for (const char* resolution : {"ours", "theirs", "markResolved", "delete"}) {
    EXPECT_EQ(failure("git_resolve_conflict",
                      {{"vault", id}, {"path", "notes/x.md"}, {"resolution", resolution}}),
              refused);
  }
  EXPECT_EQ(failure("git_write_resolved_file",
                    {{"vault", id}, {"path", "notes/x.md"}, {"contents", "mine\n"}}),
            refused);
  EXPECT_EQ(testing::snapshot(outside), outside_before);
  std::filesystem::remove(repo.root() / "notes");
  std::filesystem::rename(repo.root() / "notes-moved", repo.root() / "notes");

  // A link at the conflicted path is read as its own text and replaced, not
  // written through.
  std::filesystem::remove(repo.root() / "both.md");
  std::filesystem::create_symlink(outside / "x.md", repo.root() / "both.md");
  EXPECT_EQ(ok("git_conflict_versions", {{"vault", id}, {"path", "both.md"}})["workingCopy"],
            (outside / "x.md").string());
  ok("git_resolve_conflict", {{"vault", id}, {"path", "both.md"}, {"resolution", "theirs"}});
  EXPECT_FALSE(std::filesystem::is_symlink(repo.root() / "both.md"));
  EXPECT_EQ(testing::read_file(repo.root() / "both.md"), "theirs\n");
  EXPECT_EQ(testing::snapshot(outside), outside_before);

  // Theirs on a path their side deleted keeps the working file and stages it.
  ok("git_resolve_conflict", {{"vault", id}, {"path", "gone.md"}, {"resolution", "theirs"}});
  EXPECT_EQ(testing::read_file(repo.root() / "gone.md"), "ours\n");
  ok("git_resolve_conflict", {{"vault", id}, {"path", "kept.md"}, {"resolution", "delete"}});
  EXPECT_FALSE(std::filesystem::exists(repo.root() / "kept.md"));
  Json last = ok("git_write_resolved_file",
                 {{"vault", id}, {"path", "notes/x.md"}, {"contents", "written\n"}});
  EXPECT_EQ(last["conflictCount"], 0);
  EXPECT_EQ(repo.git("ls-files -s -u"), "");
  EXPECT_EQ(repo.git("show :both.md :gone.md :notes/x.md"), "theirs\nours\nwritten\n");
  EXPECT_EQ(repo.try_git("ls-files --error-unmatch kept.md").status, 1);

  EXPECT_EQ(failure("git_resolve_conflict",
                    {{"vault", "no-such"}, {"path", "a.md"}, {"resolution", "mine"}}),
            Json::parse(R"({"code":null,"message":"‘mine’ is not a conflict resolution )"
                        R"(Tarnwick knows."})"));
  ok("git_continue_operation", {{"vault", id}});
  EXPECT_EQ(repo.git("log -1 --format=%s"), "Merge branch 'other'\n");
  EXPECT_TRUE(repo.fsck_clean());
}

// Aborting keeps what the operation did not touch, as `git merge --abort`
// and `git cherry-pick --abort` do; what it changed goes back to HEAD.
TEST_F(GitMergeTest, AbortKeepsUnrelatedWorkAsOnTheTwin) {
  struct Case {
    const char* name;
    const char* start;  // our command
    const char* reference;
    const char* twin_start;
    const char* twin_abort;
  };
  const Case cases[] = {
      {"merge", "git_merge", "other", "merge other", "merge --abort"},
      {"cherry-pick", "git_cherry_pick", "other~1", "cherry-pick other~1", "cherry-pick --abort"},
  };
  for (const Case& c : cases) {
    auto [ours, twin] = twins(c.name, [](const Repo& repo) {
      repo.write("notes/u.md", "base\n");
      testing::merge_with_conflict(repo, "a.md");
      repo.git("merge --abort");
      repo.git("checkout -q other");
      repo.write("added.md", "added by other\n");
      repo.commit("other adds");
      repo.git("checkout -q main");
      local_edits(repo);
    });
    std::string id = register_vault(ours->root());
    const std::string before = testing::local_work(*ours);
    Json stopped = ok(c.start, {{"vault", id}, {"reference", c.reference}});
    EXPECT_TRUE(stopped["isMidOperation"].get<bool>()) << c.name;
    EXPECT_NE(twin->try_git(c.twin_start).status, 0);
    ok("git_abort_operation", {{"vault", id}});
    twin->git(c.twin_abort);
    EXPECT_EQ(testing::local_work(*ours), testing::local_work(*twin)) << c.name;
    EXPECT_EQ(testing::local_work(*ours), before) << c.name;
    EXPECT_EQ(ok("git_status", {{"vault", id}})["operation"], "none");
    EXPECT_TRUE(ours->fsck_clean());
  }

  Repo clean("nothing-to-abort");
  clean.write("a.md", "a\n");
  clean.commit("a");
  std::string id = register_vault(clean.root());
  EXPECT_EQ(failure("git_abort_operation", {{"vault", id}}),
            Json::parse(R"({"code":null,"message":"There is no Git operation to abort."})"));
  EXPECT_EQ(failure("git_continue_operation", {{"vault", id}}),
            Json::parse(R"({"code":null,"message":"There is no Git operation to continue."})"));
}

TEST_F(GitMergeTest, AbortBisectFromABranchAndFromACommit) {
  for (bool from_branch : {true, false}) {
    Repo repo(from_branch ? "bisect-branch" : "bisect-commit");
    for (int i = 0; i < 5; ++i) {
      repo.write("a.md", std::to_string(i) + "\n");
      repo.commit("c" + std::to_string(i));
    }
    if (!from_branch)
      repo.git("checkout -q --detach HEAD~1");
    const std::string start = repo.git("rev-parse HEAD");
    repo.git("bisect start");
    repo.git("bisect bad");
    repo.git("bisect good HEAD~3");
    ASSERT_NE(repo.git("rev-parse HEAD"), start);
    std::string id = register_vault(repo.root());
    EXPECT_EQ(failure("git_continue_operation", {{"vault", id}})["message"],
              "There is no Git operation to continue.");

    Json status = ok("git_abort_operation", {{"vault", id}});
    EXPECT_EQ(status["operation"], "none");
    EXPECT_EQ(repo.git("rev-parse HEAD"), start);
    if (from_branch)
      EXPECT_EQ(repo.git("symbolic-ref HEAD"), "refs/heads/main\n");
    else
      EXPECT_NE(repo.try_git("symbolic-ref -q HEAD").status, 0);
    EXPECT_EQ(repo.git("for-each-ref refs/bisect"), "");
    EXPECT_EQ(repo.git("status --porcelain"), "");
    for (const char* file : {"BISECT_START", "BISECT_LOG", "BISECT_TERMS", "BISECT_NAMES"})
      EXPECT_FALSE(std::filesystem::exists(repo.root() / ".git" / file)) << file;
    EXPECT_NE(repo.try_git("bisect log").status, 0);
  }
}

}  // namespace
}  // namespace tarnwick::git
