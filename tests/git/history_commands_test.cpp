// The history, blame, diff, hunk, patch and restore commands through the real
// command table: argument reading, the vault frame and the JSON records.
#include <gtest/gtest.h>

#include "git_fixture.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;

// Runs the git commands by name with JSON arguments and checks the JSON they answer. Each test
// gets a repository with two commits of a.md, "a\n" and then "a\nb\n", registered as a vault whose
// id goes into every call. ok returns a command's result and failure its error, which is either an
// object with code and message or, for unreadable arguments, a plain string. The tests first check
// the unknown vault, then argument reading, then the records and the errors of single commands.
class HistoryCommandsTest : public testing::GitShellTest {
 protected:
  void SetUp() override {
    GitShellTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // vault would be registered on a half-built fixture.
    if (HasFatalFailure())
      return;
    repo_.write("a.md", "a\n");
    first_ = repo_.commit("first");
    repo_.write("a.md", "a\nb\n");
    second_ = repo_.commit("second");
    vault_ = register_vault(repo_.root());
  }

  // The shape of an error that has a message but no code; errors with a code, such as badRevision,
  // are written out in the tests.
  static Json plain(const std::string& message) {
    return {{"code", nullptr}, {"message", message}};
  }

  // googletest makes a new fixture object per test, so a test can change files and index without
  // affecting the others.
  Repo repo_{"history-commands"};
  std::string first_;
  std::string second_;
  std::string vault_;
};

TEST_F(HistoryCommandsTest, EveryCommandResolvesTheVaultFirst) {
  const Json unavailable = plain("vault unavailable: no-such-vault");
  // Each row gives the command its other arguments as well, so that the unknown vault is the one
  // thing left to complain about. The empty patch and the empty path list must not be reported
  // ahead of it.
  const std::pair<const char*, Json> calls[] = {
      {"git_history", {{"vault", "no-such-vault"}, {"limit", 1}, {"skip", 0}}},
      {"git_file_history", {{"vault", "no-such-vault"}, {"path", "a.md"}, {"limit", 1}}},
      {"git_blame", {{"vault", "no-such-vault"}, {"path", "a.md"}}},
      {"git_base_ref", {{"vault", "no-such-vault"}}},
      {"git_file_contents", {{"vault", "no-such-vault"}, {"path", "a.md"}, {"reference", "HEAD"}}},
      {"git_index_contents", {{"vault", "no-such-vault"}, {"path", "a.md"}}},
      {"git_merge_base", {{"vault", "no-such-vault"}, {"left", "HEAD"}, {"right", "HEAD"}}},
      {"git_prose_versions", {{"vault", "no-such-vault"}, {"path", "a.md"}, {"staged", true}}},
      {"git_prose_versions_in_revision",
       {{"vault", "no-such-vault"}, {"path", "a.md"}, {"reference", "HEAD"}}},
      {"git_diff", {{"vault", "no-such-vault"}, {"path", "a.md"}, {"staged", false}}},
      {"git_diff_in_revision",
       {{"vault", "no-such-vault"}, {"path", "a.md"}, {"reference", "HEAD"}}},
      {"git_diff_between",
       {{"vault", "no-such-vault"}, {"path", "a.md"}, {"from", "HEAD"}, {"to", "WORKTREE"}}},
      {"git_files_changed", {{"vault", "no-such-vault"}, {"reference", "HEAD"}}},
      {"git_files_changed_between",
       {{"vault", "no-such-vault"}, {"from", "HEAD"}, {"to", "WORKTREE"}}},
      {"git_commit_stats", {{"vault", "no-such-vault"}, {"reference", "HEAD"}}},
      {"git_commit_patch", {{"vault", "no-such-vault"}, {"reference", "HEAD"}}},
      {"git_stage_hunk", {{"vault", "no-such-vault"}, {"path", "a.md"}, {"header", "@@ -1 +1 @@"}}},
      {"git_unstage_hunk",
       {{"vault", "no-such-vault"}, {"path", "a.md"}, {"header", "@@ -1 +1 @@"}}},
      {"git_discard_hunk",
       {{"vault", "no-such-vault"}, {"path", "a.md"}, {"header", "@@ -1 +1 @@"}}},
      {"git_apply_patch",
       {{"vault", "no-such-vault"}, {"path", "a.md"}, {"patch", ""}, {"toIndex", true}}},
      {"git_restore",
       {{"vault", "no-such-vault"}, {"paths", Json::array()}, {"reference", "HEAD"}}},
  };
  for (const auto& [command, args] : calls)
    EXPECT_EQ(failure(command, args), unavailable) << command;
}

TEST_F(HistoryCommandsTest, HistoryReadsItsArguments) {
  Json log = ok("git_history", {{"vault", vault_}, {"limit", 10}, {"skip", 0}});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["id"], second_);
  EXPECT_EQ(log[0]["decorations"], Json::array({"main"}));
  EXPECT_EQ(log[0]["parentIds"], Json::array({first_}));
  // A null refs means the same as leaving it out, while an empty array selects no refs and so
  // gives no commits.
  EXPECT_EQ(ok("git_history", {{"vault", vault_}, {"limit", 10}, {"skip", 0}, {"refs", nullptr}}),
            log);
  EXPECT_EQ(
      ok("git_history", {{"vault", vault_}, {"limit", 10}, {"skip", 0}, {"refs", Json::array()}}),
      Json::array());
  // After skipping one of the two commits one is left, and a limit of 0 still returns it.
  EXPECT_EQ(ok("git_history", {{"vault", vault_}, {"limit", 0}, {"skip", 1}}).size(), 1u);

  // Missing, negative and fractional limits are all refused while the arguments are read, before
  // the command has a result or an error object of its own.
  for (const Json& args :
       {Json{{"vault", vault_}, {"skip", 0}}, Json{{"vault", vault_}, {"limit", -1}, {"skip", 0}},
        Json{{"vault", vault_}, {"limit", 1.5}, {"skip", 0}}}) {
    Json refused = failure("git_history", args);
    // ASSERT, because get<std::string> below throws when the error is an object.
    ASSERT_TRUE(refused.is_string()) << json::dump(refused);
    EXPECT_TRUE(
        refused.get<std::string>().starts_with("invalid args `limit` for command "
                                               "`git_history`"))
        << refused;
  }
}

TEST_F(HistoryCommandsTest, FileHistoryBlameAndBaseRef) {
  Json log = ok("git_file_history", {{"vault", vault_}, {"path", "a.md"}, {"limit", 5}});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["id"], first_);
  // Refused for its ".." even though a/../b would resolve to a place inside the vault.
  EXPECT_EQ(failure("git_file_history", {{"vault", vault_}, {"path", "a/../b"}, {"limit", 5}}),
            plain("Git cannot use the path \u2018a/../b\u2019 outside this vault."));

  Json lines = ok("git_blame", {{"vault", vault_}, {"path", "a.md"}});
  ASSERT_EQ(lines.size(), 2u);
  // The commit time differs from run to run, so authoredAt is taken from the answer itself; the
  // other fields are compared with fixed or known values.
  EXPECT_EQ(lines[1], (Json{{"line", 2},
                            {"commitId", second_},
                            {"shortId", second_.substr(0, 8)},
                            {"authorName", "Ada Lovelace"},
                            {"authoredAt", lines[1]["authoredAt"]},
                            {"summary", "second"},
                            {"content", "b"},
                            {"isBoundary", false},
                            {"isUncommitted", false}}));
  // Position 1 is right after the opening brace: "line" must be the first key written.
  EXPECT_EQ(json::dump(lines[1]).find("\"line\""), 1u);

  // The repository has no remote, so there is no base branch to name.
  EXPECT_EQ(ok("git_base_ref", {{"vault", vault_}}), Json(nullptr));
}

TEST_F(HistoryCommandsTest, DiffRecordsAndRevisionErrors) {
  // The third line is left uncommitted; the hunk, prose and restore steps below all work on it.
  repo_.write("a.md", "a\nb\nc\n");
  Json diff = ok("git_diff", {{"vault", vault_}, {"path", "a.md"}, {"staged", false}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : diff.items())
    keys.push_back(key);
  // Compared as a sequence, so the order of the keys counts as well as their names.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"path", "originalPath", "isStaged", "patch", "isBinary"}));
  EXPECT_EQ(diff["originalPath"], Json(nullptr));
  const std::string patch = diff["patch"];
  // Cuts the first hunk header out of the patch, from its "@@" up to the end of that line; the
  // hunk commands find their hunk by this text.
  const std::string header =
      patch.substr(patch.find("@@"), patch.find('\n', patch.find("@@")) - patch.find("@@"));

  Json status = ok("git_stage_hunk", {{"vault", vault_}, {"path", "a.md"}, {"header", header}});
  EXPECT_EQ(status["stagedCount"], 1);
  EXPECT_EQ(ok("git_index_contents", {{"vault", vault_}, {"path", "a.md"}}), "a\nb\nc\n");
  // The same header fits again: the index now differs from HEAD by exactly the change that the
  // working file had against the index.
  ok("git_unstage_hunk", {{"vault", vault_}, {"path", "a.md"}, {"header", header}});
  EXPECT_EQ(ok("git_index_contents", {{"vault", vault_}, {"path", "a.md"}}), "a\nb\n");
  // Text that is no header is refused, and the working file keeps its third line, as
  // git_prose_versions shows further down.
  EXPECT_EQ(failure("git_discard_hunk", {{"vault", vault_}, {"path", "a.md"}, {"header", "oops"}}),
            (Json{{"code", "patchDoesNotApply"}, {"message", "‘oops’ is not a hunk header."}}));

  // A reference of blanks counts as none given.
  EXPECT_EQ(
      failure("git_file_contents", {{"vault", vault_}, {"path", "a.md"}, {"reference", "  "}}),
      (Json{{"code", "badRevision"}, {"message", "No commit was named."}}));
  EXPECT_EQ(ok("git_file_contents", {{"vault", vault_}, {"path", "a.md"}, {"reference", first_}}),
            "a\n");
  // The first commit is an ancestor of main, so it is itself the merge base.
  EXPECT_EQ(ok("git_merge_base", {{"vault", vault_}, {"left", first_}, {"right", "main"}}), first_);
  EXPECT_EQ(ok("git_prose_versions", {{"vault", vault_}, {"path", "a.md"}, {"staged", false}}),
            (Json{{"old", "a\nb\n"}, {"new", "a\nb\nc\n"}}));
  // HEAD only added the line "b" to a.md, hence one file and one insertion.
  EXPECT_EQ(ok("git_commit_stats", {{"vault", vault_}, {"reference", "HEAD"}}),
            (Json{{"files", 1}, {"insertions", 1}, {"deletions", 0}}));
  EXPECT_EQ(ok("git_files_changed", {{"vault", vault_}, {"reference", "HEAD"}}),
            Json::array({Json{{"path", "a.md"}, {"originalPath", nullptr}, {"status", "M"}}}));
  Json commit = ok("git_commit_patch", {{"vault", vault_}, {"reference", "HEAD"}});
  keys.clear();
  for (const auto& [key, value] : commit.items())
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"commit", "committerName", "committerEmail",
                                            "committedAt", "stat", "patch"}));
  EXPECT_EQ(commit["commit"]["id"], second_);
  // Empty here, although git_history labels the same commit "main".
  EXPECT_EQ(commit["commit"]["decorations"], Json::array());

  // The patch was made for a.md, so applying it under the path b.md must fail.
  EXPECT_EQ(failure("git_apply_patch",
                    {{"vault", vault_}, {"path", "b.md"}, {"patch", patch}, {"toIndex", true}}),
            plain("The patch names a file other than the one being changed."));
  // The path list is empty, yet the unknown reference is still reported.
  EXPECT_EQ(
      failure("git_restore",
              {{"vault", vault_}, {"paths", Json::array()}, {"reference", "nothing"}})["code"],
      "badRevision");
  // Brings back HEAD's a.md, which drops the uncommitted third line.
  ok("git_restore", {{"vault", vault_}, {"paths", Json::array({"a.md"})}, {"reference", "HEAD"}});
  EXPECT_EQ(testing::read_file(repo_.root() / "a.md"), "a\nb\n");
  // The object store must still pass fsck after the staging, unstaging and restoring above.
  EXPECT_TRUE(repo_.fsck_clean());
}

}  // namespace
}  // namespace tarnwick::git
