// RepositoryStatus against the git CLI: changed paths and counts, branch and
// upstream, divergence, remotes, conflicts, operations in progress with their
// progress and messages, the entry cap, and the JSON form.
#include <gtest/gtest.h>

#include "git_fixture.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/git/status.h"

namespace tarnwick::git::status {
namespace {

using testing::Repo;

// Opens the repository anew on each call, so a status taken after git commands is read from disk
// and not from an earlier handle. The result is a copy that outlives the handle.
RepositoryStatus status_at(const Repo& repo) {
  auto repository = open_repository(repo.root());
  EXPECT_TRUE(repository);
  auto status = status_of(repository->get());
  EXPECT_TRUE(status) << status.error().message;
  return *status;
}

// Returns a pointer into the status's own entries, so the status must outlive it and stay
// unchanged. A path that is not listed gives null.
const StatusEntry* entry_for(const RepositoryStatus& status, std::string_view path) {
  for (const auto& entry : status.entries) {
    if (entry.path == path)
      return &entry;
  }
  return nullptr;
}

// Git ends its output with a newline. Removing it lets an id be placed in the middle of the next
// shell command, where a line break would cut the command in two.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

TEST(GitStatusTest, ChangedPathsMatchGit) {
  Repo repo("mixed");
  // Each file gets its own text, so the rename further down can be matched by identical content to
  // f.md alone.
  for (const char* name : {"b.md", "c.md", "d.md", "e.md", "f.md"})
    repo.write(name, std::string("original ") + name + "\n");
  repo.commit("base");

  repo.write("a.md", "new\n");
  repo.git("add a.md");
  repo.write("b.md", "staged change\n");
  repo.git("add b.md");
  repo.write("c.md", "unstaged change\n");
  std::filesystem::remove(repo.root() / "d.md");
  repo.git("rm -q e.md");
  repo.git("mv f.md g.md");
  // The file sits two folders deep to show that untracked files are listed by their full path and
  // not folded into "dir/".
  repo.write("dir/x/y.md", "untracked\n");
  repo.write("h.md", "first\n");
  repo.git("add h.md");
  // Writing again after the add leaves h.md with both a staged and an unstaged change, so one
  // entry counts on both sides.
  repo.write("h.md", "second\n");

  RepositoryStatus status = status_at(repo);
  testing::expect_matches_git(repo, status);

  // A rename is one entry under its new path, with the old path kept beside it, and it adds one to
  // the staged count, not two.
  const StatusEntry* renamed = entry_for(status, "g.md");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->staged, "renamed");
  EXPECT_EQ(renamed->original_path, "f.md");
  const StatusEntry* both = entry_for(status, "h.md");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->staged, "added");
  EXPECT_EQ(both->worktree, "modified");
  EXPECT_EQ(status.staged_count, 5u);    // a, b, e, g, h
  EXPECT_EQ(status.unstaged_count, 3u);  // c, d, h
  EXPECT_EQ(status.untracked_count, 1u);
  EXPECT_EQ(entry_for(status, "dir/x/y.md")->worktree, "untracked");
  EXPECT_EQ(status.operation, "none");
  EXPECT_FALSE(status.is_mid_operation);
  EXPECT_EQ(status.head_ref_names, std::vector<std::string>{"main"});
}

// Before the first commit HEAD names a branch that has no commit yet: the branch name is known,
// while the commit id and the ref names are absent. That must not be mistaken for a detached HEAD.
TEST(GitStatusTest, UnbornBranch) {
  Repo repo("unborn");
  RepositoryStatus status = status_at(repo);
  testing::expect_matches_git(repo, status);
  EXPECT_EQ(status.branch, "main");
  EXPECT_FALSE(status.head_commit_id);
  EXPECT_FALSE(status.is_detached_head);
  EXPECT_FALSE(status.upstream);
  EXPECT_EQ(status.divergence, "unknown");
  EXPECT_TRUE(status.head_ref_names.empty());
  EXPECT_FALSE(status.remote_name);
}

TEST(GitStatusTest, DetachedHead) {
  Repo repo("detached");
  repo.write("a.md", "a");
  std::string first = repo.commit("first");
  repo.write("a.md", "b");
  repo.commit("second");
  repo.git("checkout -q --detach " + first);
  RepositoryStatus status = status_at(repo);
  testing::expect_matches_git(repo, status);
  EXPECT_TRUE(status.is_detached_head);
  // With no branch to name, the branch field holds the first seven characters of the commit id.
  EXPECT_EQ(status.branch, first.substr(0, 7));
  EXPECT_EQ(status.head_commit_id, first);
  EXPECT_FALSE(status.upstream);
}

// main tracks origin/main; origin/main gets three commits made without
// touching HEAD's reflog.
struct Diverged {
  Repo repo{"diverged"};
  std::string base, upstream_tip, local_tip;

  // Builds base, then up1, up2 and up3 in a chain that only origin/main points to. commit-tree
  // writes commit objects without moving HEAD or touching files, so main stays at base and its
  // reflog knows nothing of the upstream commits.
  Diverged() {
    repo.write("a.md", "base\n");
    base = repo.commit("base");
    repo.git("remote add origin /nowhere/origin.git");
    std::string parent = base;
    // All three upstream commits reuse the tree of base, so they differ in history but not in
    // content.
    std::string tree = trimmed(repo.git("rev-parse HEAD^{tree}"));
    for (int i = 1; i <= 3; ++i) {
      // Each new commit becomes the parent of the next, so after the loop parent is the third one,
      // three commits ahead of base.
      parent =
          trimmed(repo.git("commit-tree " + tree + " -p " + parent + " -m up" + std::to_string(i)));
    }
    upstream_tip = parent;
    // Sets the tracking ref by hand, as a fetch would, because the remote's address leads nowhere.
    // It has to exist before the next line can choose it as upstream.
    repo.git("update-ref refs/remotes/origin/main " + upstream_tip);
    repo.git("branch -q --set-upstream-to=origin/main main");
  }
};

TEST(GitStatusTest, AheadBehindAndDivergence) {
  Diverged d;
  RepositoryStatus behind_only = status_at(d.repo);
  testing::expect_matches_git(d.repo, behind_only);
  EXPECT_EQ(behind_only.upstream, "origin/main");
  EXPECT_EQ(behind_only.behind, 3u);
  // Being behind alone is not a divergence; the field gets a definite value only once both sides
  // have commits of their own.
  EXPECT_EQ(behind_only.divergence, "unknown");

  d.repo.write("b.md", "1");
  d.repo.commit("local 1");
  d.repo.write("b.md", "2");
  // The tip is kept because the resets below leave it and must come back to exactly this commit.
  d.local_tip = d.repo.commit("local 2");
  RepositoryStatus both = status_at(d.repo);
  testing::expect_matches_git(d.repo, both);
  EXPECT_EQ(both.ahead, 2u);
  EXPECT_EQ(both.behind, 3u);
  // HEAD's reflog has never held the upstream's tip, so the two sides are taken to have added
  // commits independently.
  EXPECT_EQ(both.divergence, "bothAdded");
  EXPECT_EQ(both.remote_name, "origin");
  EXPECT_EQ(both.remote_url, "/nowhere/origin.git");

  // HEAD passed through the upstream's tip: history was rewritten.
  d.repo.git("reset -q --hard " + d.upstream_tip);
  d.repo.git("reset -q --hard " + d.local_tip);
  // The counts are still 2 and 3, since both tips are where they were. The reflog alone has
  // changed, and it alone turns "bothAdded" into "rewroteHistory".
  RepositoryStatus rewrote = status_at(d.repo);
  EXPECT_EQ(rewrote.ahead, 2u);
  EXPECT_EQ(rewrote.behind, 3u);
  EXPECT_EQ(rewrote.divergence, "rewroteHistory");
}

TEST(GitStatusTest, AheadOnlyIsUnknownDivergence) {
  Diverged d;
  // Starting from the upstream's tip puts that tip in the reflog, as in the rewritten case above.
  // With nothing to be behind, the divergence must stay "unknown" all the same.
  d.repo.git("reset -q --hard " + d.upstream_tip);
  d.repo.write("b.md", "1");
  d.repo.commit("local 1");
  d.repo.write("b.md", "2");
  d.repo.commit("local 2");
  RepositoryStatus status = status_at(d.repo);
  testing::expect_matches_git(d.repo, status);
  EXPECT_EQ(status.ahead, 2u);
  EXPECT_EQ(status.behind, 0u);
  EXPECT_EQ(status.divergence, "unknown");
}

TEST(GitStatusTest, RemoteChoiceWithoutUpstream) {
  Repo repo("remotes");
  repo.write("a.md", "a");
  repo.commit("first");
  repo.git("remote add backup /backup.git");
  // With no upstream to name a remote, the single configured one is used.
  EXPECT_EQ(status_at(repo).remote_name, "backup");
  repo.git("remote add origin /origin.git");
  RepositoryStatus status = status_at(repo);
  // Once "origin" exists it is preferred, even though "backup" was added first.
  EXPECT_EQ(status.remote_name, "origin");
  EXPECT_EQ(status.remote_url, "/origin.git");
  EXPECT_FALSE(status.upstream);
}

TEST(GitStatusTest, MergeConflictsAndIncomingCommit) {
  Repo repo("merge");
  repo.write("both.md", "base\n");
  // The names say which side deletes the file: the other branch removes gone-theirs.md and main
  // removes gone-ours.md. The opposite side edits it each time, because a deletion against an
  // unchanged file would merge without a conflict.
  repo.write("gone-theirs.md", "base\n");
  repo.write("gone-ours.md", "base\n");
  repo.commit("base");
  repo.git("checkout -q -b other");
  repo.write("both.md", "theirs\n");
  // Not present in base, so adding it with different text on each side gives "bothAdded" and not
  // "bothModified".
  repo.write("added.md", "theirs\n");
  repo.git("rm -q gone-theirs.md");
  repo.write("gone-ours.md", "theirs\n");
  std::string other = repo.commit("other side");
  repo.git("checkout -q main");
  repo.write("both.md", "ours\n");
  repo.write("added.md", "ours\n");
  repo.write("gone-theirs.md", "ours\n");
  repo.git("rm -q gone-ours.md");
  repo.commit("our side");
  // The merge is meant to stop with conflicts, so it goes through try_git and its exit status is
  // checked here.
  EXPECT_NE(repo.try_git("merge other").status, 0);

  RepositoryStatus status = status_at(repo);
  testing::expect_matches_git(repo, status);
  // Each of the four files conflicts in its own way. Conflicted paths are counted apart and do not
  // add to the staged count.
  EXPECT_EQ(status.conflict_count, 4u);
  EXPECT_EQ(status.staged_count, 0u);
  EXPECT_EQ(entry_for(status, "both.md")->conflict, "bothModified");
  EXPECT_EQ(entry_for(status, "added.md")->conflict, "bothAdded");
  EXPECT_EQ(entry_for(status, "gone-theirs.md")->conflict, "deletedByThem");
  EXPECT_EQ(entry_for(status, "gone-ours.md")->conflict, "deletedByUs");
  EXPECT_EQ(status.operation, "merge");
  EXPECT_TRUE(status.is_mid_operation);
  // A merge is a single step, so it has no progress to report.
  EXPECT_FALSE(status.operation_current_step);
  // The prepared message is given without the comment lines in which git lists the conflicts.
  EXPECT_EQ(status.input_template, "Merge branch 'other'");
  EXPECT_EQ(status.merge_head_commit_id, other);
  EXPECT_EQ(status.merge_head_ref_names, std::vector<std::string>{"other"});
}

TEST(GitStatusTest, RebaseInProgress) {
  Repo repo("rebase");
  repo.write("a.md", "base\n");
  repo.commit("base");
  repo.git("checkout -q -b topic");
  repo.write("a.md", "topic\n");
  // The message has a body so that the check below can tell the full text from the subject line
  // alone.
  std::string picked = repo.commit("Topic change\n\nWith a body.");
  repo.write("b.md", "more\n");
  repo.commit("Second topic change");
  repo.git("checkout -q main");
  repo.write("a.md", "main\n");
  repo.commit("main change");
  repo.git("checkout -q topic");
  // Replaying the first topic commit conflicts in a.md, so the rebase stops at step 1 of 2, before
  // the commit that adds b.md.
  EXPECT_NE(repo.try_git("rebase main").status, 0);

  RepositoryStatus status = status_at(repo);
  testing::expect_matches_git(repo, status);
  EXPECT_EQ(status.operation, "rebase");
  EXPECT_EQ(status.operation_current_step, 1u);
  EXPECT_EQ(status.operation_total_steps, 2u);
  EXPECT_EQ(status.rebase_message, "Topic change\n\nWith a body.");
  // During a rebase this field holds the commit being replayed, under its original id, and not the
  // tip of main.
  EXPECT_EQ(status.merge_head_commit_id, picked);
  EXPECT_EQ(status.conflict_count, 1u);
}

using Steps = std::pair<std::uint64_t, std::uint64_t>;

TEST(GitStatusTest, ProgressFromStateFiles) {
  // The progress is read from plain files, so a bare folder can stand in for the .git folder and
  // no real rebase is needed.
  auto folder = testing::fresh_folder("state");
  // Turns the result into an optional pair, which can be compared with Steps directly; no progress
  // stays nullopt.
  auto progress = [&](std::string_view operation) {
    auto found = operation_progress(folder.string(), operation);
    return found ? std::optional(std::pair(found->current, found->total)) : std::nullopt;
  };
  testing::write_file(folder, "rebase-merge/msgnum", "0\n");
  testing::write_file(folder, "rebase-merge/end", "5\n");
  // A current step of 0 is raised to 1.
  EXPECT_EQ(progress("rebase"), Steps(1, 5));
  // Spaces and a plus sign are accepted, so this reads as 7, which is then held to the total of 5.
  testing::write_file(folder, "rebase-merge/msgnum", " +7 ");
  EXPECT_EQ(progress("rebase"), Steps(5, 5));
  testing::write_file(folder, "rebase-merge/msgnum", "seven");
  // A number that cannot be read gives no progress at all, even though the total is still there.
  EXPECT_EQ(progress("rebase"), std::nullopt);
  // rebase-merge still holds the unreadable "seven", so this pair is found by falling back to the
  // rebase-apply folder.
  testing::write_file(folder, "rebase-apply/next", "2");
  testing::write_file(folder, "rebase-apply/last", "4");
  EXPECT_EQ(progress("rebase"), Steps(2, 4));
  // The rebase files are still in place, but they do not count for another operation.
  EXPECT_EQ(progress("merge"), std::nullopt);

  EXPECT_EQ(progress("cherryPick"), std::nullopt);
  // Two picks are done; the comment and the blank line do not count, and the CRLF ending does no
  // harm.
  testing::write_file(folder, "sequencer/done", "pick 1 a\n# note\n\npick 2 b\r\n");
  testing::write_file(folder, "sequencer/todo", "pick 3 c\n  \npick 4 d\n  # x\npick 5 e");
  EXPECT_EQ(progress("cherryPick"), Steps(3, 5));
  EXPECT_EQ(progress("revert"), Steps(3, 5));

  // Covers the edges of the number format: an empty text, a minus sign and a second number are
  // refused. The largest 64-bit value is read exactly, and one more is rejected instead of
  // wrapping round to 0.
  for (const auto& [text, number] :
       std::vector<std::pair<std::string, std::optional<std::uint64_t>>>{
           {"42", 42},
           {"\t+3\n", 3},
           {"", std::nullopt},
           {"-1", std::nullopt},
           {"1 2", std::nullopt},
           {"18446744073709551615", 18446744073709551615ull},
           {"18446744073709551616", std::nullopt}}) {
    testing::write_file(folder, "number", text);
    EXPECT_EQ(read_number((folder / "number").string()), number) << text;
  }
  EXPECT_EQ(read_number((folder / "missing").string()), std::nullopt);
}

TEST(GitStatusTest, PreparedMessageFallsBackToSquash) {
  Repo repo("prepared");
  auto repository = open_repository(repo.root());
  ASSERT_TRUE(repository);
  const auto git_folder = repo.root() / ".git";
  EXPECT_EQ(merging::prepared_message(repository->get()), std::nullopt);
  // A message made of nothing but comments counts as no message, and there is no SQUASH_MSG yet to
  // fall back to.
  testing::write_file(git_folder, "MERGE_MSG", "# only\n# comments\n");
  EXPECT_EQ(merging::prepared_message(repository->get()), std::nullopt);
  testing::write_file(git_folder, "SQUASH_MSG", "Squashed\r\n# c\n\nbody\n");
  // MERGE_MSG still has comments only, so the squash text is used. The CRLF becomes a plain
  // newline and the comment line goes, while the blank line before the body stays.
  EXPECT_EQ(merging::prepared_message(repository->get()), "Squashed\n\nbody");
  // As soon as MERGE_MSG has real text it wins, although SQUASH_MSG is still there. The leading
  // spaces are trimmed.
  testing::write_file(git_folder, "MERGE_MSG", "  Merge x\n# Conflicts:\n");
  EXPECT_EQ(merging::prepared_message(repository->get()), "Merge x");
}

TEST(GitStatusTest, RefNamesOfHead) {
  Repo repo("refs");
  repo.write("a.md", "a");
  std::string head = repo.commit("first");
  repo.git("tag light");
  // An annotated tag is an object with its own id, so it matches HEAD only when followed to the
  // commit it points to.
  repo.git("tag -a -m annotated annotated");
  repo.git("branch zeta");
  repo.git("update-ref refs/remotes/origin/main HEAD");
  // origin/HEAD leads to the same commit through origin/main, yet the expected list leaves it out.
  repo.git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
  RepositoryStatus status = status_at(repo);
  // Branches, tags and remote branches come in one list, by short name and in alphabetical order.
  EXPECT_EQ(status.head_ref_names,
            (std::vector<std::string>{"annotated", "light", "main", "origin/main", "zeta"}));
}

TEST(GitStatusTest, TypeChangeAloneIsNotListed) {
  Repo repo("typechange");
  repo.write("a.md", "a");
  repo.write("target.md", "t");
  repo.commit("first");
  std::filesystem::remove(repo.root() / "a.md");
  // Replaces the tracked file with a link on disk and stages nothing. Git itself reports such a
  // change, so this test checks the status alone and does not compare it with git.
  std::filesystem::create_symlink("target.md", repo.root() / "a.md");
  RepositoryStatus status = status_at(repo);
  EXPECT_TRUE(status.entries.empty());
  EXPECT_EQ(status.unstaged_count, 0u);
}

// Changes that only the index tells apart are listed and counted as git's
// porcelain reports them, so that a commit of what is staged is offered
// exactly when git would make one.
TEST(GitStatusTest, IndexOnlyChangesCountAsGitCountsThem) {
  // The staged and worktree values describe the one entry at path; the three counts are for the
  // whole repository.
  struct Case {
    const char* name;
    const char* change;  // shell commands after a.md and b.md are committed
    const char* path;
    const char* staged;
    const char* worktree;
    std::uint64_t staged_count, unstaged_count, untracked_count;
  };
  // Intent-to-add records a path without staging its content, so those cases count as unstaged
  // only, even for an empty file. The file removed from the index but kept on disk is one entry
  // that counts twice, as a staged deletion and as untracked. A staged type change is listed as
  // "modified", unlike the unstaged one in the test above.
  const Case cases[] = {
      {"intent-to-add", "printf 'new\\n' > n.md && git add -N n.md", "n.md", "unmodified",
       "modified", 0, 1, 0},
      {"intent-to-add, empty", "touch n.md && git add -N n.md", "n.md", "unmodified", "modified", 0,
       1, 0},
      {"intent-to-add, removed", "echo x > n.md && git add -N n.md && rm n.md", "n.md",
       "unmodified", "deleted", 0, 1, 0},
      {"removed from the index, file kept", "git rm -q --cached a.md", "a.md", "deleted",
       "untracked", 1, 0, 1},
      {"staged type change", "rm b.md && ln -s a.md b.md && git add b.md", "b.md", "modified",
       "unmodified", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new repository, so no index state carries over from the case before.
    Repo repo("index-only");
    repo.write("a.md", "a\n");
    repo.write("b.md", "b\n");
    repo.commit("first");
    // Stops the test if the setup commands fail, since the checks below would then be judging a
    // different state.
    ASSERT_EQ(testing::run_in(repo.root(), c.change).status, 0);

    RepositoryStatus status = status_at(repo);
    testing::expect_matches_git(repo, status);
    const StatusEntry* entry = entry_for(status, c.path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->staged, c.staged);
    EXPECT_EQ(entry->worktree, c.worktree);
    EXPECT_EQ(status.staged_count, c.staged_count);
    EXPECT_EQ(status.unstaged_count, c.unstaged_count);
    EXPECT_EQ(status.untracked_count, c.untracked_count);
  }
}

TEST(GitStatusTest, EntryCapKeepsCounting) {
  Repo repo("many");
  repo.write("tracked.md", "t");
  repo.commit("first");
  // The number of files has to stay above kEntryLimit, or the cap is not reached and the test
  // proves nothing. They are written directly, without a git command for each.
  for (int i = 0; i < 10001; ++i)
    testing::write_file(repo.root(), "inbox/note-" + std::to_string(i) + ".md", "x");
  RepositoryStatus status = status_at(repo);
  EXPECT_EQ(status.entries.size(), kEntryLimit);
  EXPECT_TRUE(status.did_hit_change_limit);
  // The cap cuts the list and not the count, so the total still covers the files that have no
  // entry.
  EXPECT_EQ(status.untracked_count, 10001u);
  testing::expect_matches_git(repo, status);
}

TEST(GitStatusTest, JsonKeysInOrder) {
  RepositoryStatus status;
  // The struct takes the original path second, while the JSON puts it after the worktree state, so
  // the two orders must not be confused.
  status.entries.push_back({"b.md", "a.md", "renamed", "unmodified", std::nullopt});
  json::Json out = status.to_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : out.items())
    keys.push_back(key);
  // This status is unset apart from one entry, so the list also shows that keys without a value
  // are still written. The comparison is by position: adding, dropping or moving a key in to_json
  // fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"branch",
                                            "isDetachedHead",
                                            "headCommitId",
                                            "upstream",
                                            "ahead",
                                            "behind",
                                            "divergence",
                                            "remoteName",
                                            "remoteUrl",
                                            "stagedCount",
                                            "unstagedCount",
                                            "untrackedCount",
                                            "conflictCount",
                                            "entries",
                                            "didHitChangeLimit",
                                            "operation",
                                            "operationCurrentStep",
                                            "operationTotalSteps",
                                            "isMidOperation",
                                            "inputTemplate",
                                            "rebaseMessage",
                                            "headRefNames",
                                            "mergeHeadCommitId",
                                            "mergeHeadRefNames"}));
  // Compares the dumped text because that fixes the key order too; a missing conflict is written
  // as null and not left out.
  EXPECT_EQ(json::dump(out["entries"][0]),
            R"({"path":"b.md","staged":"renamed","worktree":"unmodified",)"
            R"("originalPath":"a.md","conflict":null})");
}

}  // namespace
}  // namespace tarnwick::git::status
