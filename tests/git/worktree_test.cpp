// Worktrees against the git command line: the list beside `git worktree list
// --porcelain` (primary, unborn, detached, locked, missing), adding a checkout
// into an existing empty folder as `git worktree add` would, and removing
// one in its forms.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "git_fixture.h"
#include "tarnwick/git/stash_worktree_commands.h"
#include "tarnwick/git/worktrees.h"

namespace tarnwick::git {
namespace {

using testing::Repo;
using worktrees::Worktree;

// Command output keeps its final newline, which would spoil comparisons and joined command lines.
// Only newlines go, so "abc\n" becomes "abc" and trailing spaces stay. The empty check comes first
// because back() may not be called on an empty string.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

// One record of `git worktree list --porcelain`.
struct Listed {
  std::string path;
  std::string head;
  // Stays empty for a detached checkout, for which git prints a "detached" line in place of
  // "branch".
  std::optional<std::string> branch;
  bool locked = false;
  bool prunable = false;
};

// Each "worktree " line opens a record and the lines after it fill in the last one opened. The
// back() calls rely on git printing that line first in every block. Lines matching no prefix, such
// as "detached" and the blank separators, fall through.
std::vector<Listed> git_list(const Repo& repo) {
  std::istringstream lines(repo.git("worktree list --porcelain"));
  std::vector<Listed> records;
  for (std::string text; std::getline(lines, text);) {
    if (text.starts_with("worktree ")) {
      // Nine is the length of "worktree ", so the rest of the line is the path, spaces included.
      records.push_back({text.substr(9)});
    } else if (text.starts_with("HEAD ")) {
      records.back().head = text.substr(5);
    } else if (text.starts_with("branch refs/heads/")) {
      // Eighteen characters cover "branch refs/heads/", so "branch refs/heads/main" is kept as
      // "main", the short form the library's list uses.
      records.back().branch = text.substr(18);
    } else if (text.starts_with("locked")) {
      // Git prints "locked" alone or followed by the reason, so the prefix is tested without a
      // trailing space to match both.
      records.back().locked = true;
    } else if (text.starts_with("prunable")) {
      records.back().prunable = true;
    }
  }
  return records;
}

// A failed listing is recorded as a test failure but does not stop the test. The caller then gets
// an empty list, so it must check the size before indexing.
std::vector<Worktree> listed(const std::filesystem::path& root) {
  auto list = worktrees::worktrees(root);
  EXPECT_TRUE(list) << list.error().message;
  return list.value_or(std::vector<Worktree>{});
}

// Our list and git's name the same checkouts, with the same branches,
// commits and locks; a missing checkout is one git would prune.
// libgit2 lists linked worktrees in the order it reads their folders, git
// sorts them, so the linked ones are compared in path order.
void expect_matches_git(const Repo& repo) {
  auto ours = listed(repo.root());
  auto theirs = git_list(repo);
  // Both lists need a first entry before the sorts below, since begin() + 1 on an empty vector is
  // undefined. A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(theirs.empty());
  // The first entry is left out of the sort because its position is itself checked: is_primary
  // must hold at index 0 and nowhere else.
  std::sort(ours.begin() + 1, ours.end(),
            [](const Worktree& a, const Worktree& b) { return a.path < b.path; });
  std::sort(theirs.begin() + 1, theirs.end(),
            [](const Listed& a, const Listed& b) { return a.path < b.path; });
  // The loop indexes both lists by the same i, so a difference in length has to end the comparison
  // here.
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(theirs[i].path);
    EXPECT_EQ(ours[i].path, theirs[i].path);
    EXPECT_EQ(ours[i].is_primary, i == 0);
    // Git marks a checkout prunable when its folder is gone, which is what is_missing reports on
    // our side.
    EXPECT_EQ(ours[i].is_missing, theirs[i].prunable);
    EXPECT_EQ(ours[i].is_locked, theirs[i].locked);
    // An unborn branch (all-zero HEAD for git) has no HEAD to read.
    if (ours[i].is_missing || theirs[i].head == std::string(40, '0')) {
      // These are fixed expectations rather than git's values, because the two differ here: git
      // still names the branch of a missing or unborn checkout, while our list leaves both fields
      // empty.
      EXPECT_EQ(ours[i].commit_id, "");
      EXPECT_EQ(ours[i].branch, std::nullopt);
    } else {
      EXPECT_EQ(ours[i].branch, theirs[i].branch);
      EXPECT_EQ(ours[i].commit_id, theirs[i].head);
    }
  }
}

// One file sits at the top and one in a subfolder, so a test that adds a checkout can also see
// that nested folders are written. The library's add_worktree needs this first commit to branch
// from.
Repo repo_with_commit(std::string_view name) {
  Repo repo(name);
  repo.write("a.md", "a\n");
  repo.write("notes/b.md", "b\n");
  repo.commit("first");
  return repo;
}

// Identifies a folder by its inode, so a test can tell the same folder from a new one at the same
// path. If stat fails, the failure is recorded and the zero-initialised struct gives 0.
ino_t inode_of(const std::filesystem::path& folder) {
  struct stat info {};
  EXPECT_EQ(::stat(folder.c_str(), &info), 0);
  return info.st_ino;
}

TEST(Worktrees, PrimaryAloneAndUnborn) {
  Repo repo = repo_with_commit("wt-primary");
  auto only = listed(repo.root());
  ASSERT_EQ(only.size(), 1u);
  // Both sides are compared as JSON values, the expected one built from the repository's real path
  // and commit. The id is trimmed because a raw newline inside a JSON string would not parse.
  EXPECT_EQ(
      only[0].to_json(),
      json::Json::parse(R"({"path":")" + repo.root().string() +
                        R"(","branch":"main","commitId":")" + trimmed(repo.git("rev-parse HEAD")) +
                        R"(","isPrimary":true,"isMissing":false,"isLocked":false})"));
  expect_matches_git(repo);

  Repo unborn("wt-unborn");
  // A repository without commits still has its one checkout, listed with its path but with no
  // branch and no commit.
  auto empty = listed(unborn.root());
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].path, unborn.root().string());
  EXPECT_EQ(empty[0].branch, std::nullopt);
  EXPECT_EQ(empty[0].commit_id, "");

  // A plain folder with no repository is an error of its own kind, not an empty list.
  EXPECT_EQ(worktrees::worktrees(testing::fresh_folder("wt-none")).error().code,
            GitErrorKind::not_a_repository);
}

TEST(Worktrees, LinkedDetachedLockedAndMissingAsGitListsThem) {
  Repo repo = repo_with_commit("wt-kinds");
  repo.write("a.md", "second\n");
  repo.commit("second");
  const auto place = testing::fresh_folder("wt-kinds-places");
  repo.git("worktree add -q -b side '" + (place / "side").string() + "'");
  // Checked out one commit back, so its id differs from the main checkout's. A list that repeated
  // the main HEAD for each entry would fail the comparison; this is what the second commit is for.
  repo.git("worktree add -q --detach '" + (place / "detached").string() + "' HEAD~1");
  repo.git("worktree add -q -b held '" + (place / "locked").string() + "'");
  repo.git("worktree lock --reason 'on a stick' '" + (place / "locked").string() + "'");
  repo.git("worktree add -q -b gone '" + (place / "gone").string() + "'");
  // Deleting the folder by hand leaves its registration under .git/worktrees, which is how a
  // checkout becomes missing and prunable.
  std::filesystem::remove_all(place / "gone");
  repo.git("worktree add -q -b pending '" + (place / "orphan").string() + "'");
  // After this the checkout's HEAD names "fresh", a branch with no commit, so a linked worktree is
  // unborn while the repository itself has history.
  ASSERT_EQ(testing::run_in(place / "orphan", "git checkout -q --orphan fresh").status, 0);

  expect_matches_git(repo);
  const auto list = listed(repo.root());
  // The main checkout plus five linked ones: side, detached, locked, gone and orphan.
  ASSERT_EQ(list.size(), 6u);
  // Looks an entry up by folder name, not by branch: "locked" holds the branch "held" and "orphan"
  // was made for "pending". If nothing matches, the failure is recorded and a default Worktree
  // returned, so the end iterator is not dereferenced.
  const auto entry = [&](const char* name) {
    const auto found = std::find_if(list.begin(), list.end(), [&](const Worktree& worktree) {
      return worktree.path == (place / name).string();
    });
    EXPECT_NE(found, list.end()) << name;
    return found == list.end() ? Worktree{} : *found;
  };
  EXPECT_EQ(entry("detached").branch, std::nullopt);
  EXPECT_TRUE(entry("locked").is_locked);
  EXPECT_FALSE(entry("side").is_locked);
  EXPECT_TRUE(entry("gone").is_missing);
  // The registration still names the branch "gone", but a missing checkout is reported without
  // one.
  EXPECT_EQ(entry("gone").branch, std::nullopt);
  EXPECT_EQ(entry("orphan").branch, std::nullopt);
  EXPECT_EQ(entry("orphan").commit_id, "");
}

// Opened from one of its linked worktrees, the repository lists that
// checkout first, the main checkout next and every other one after, each
// once.
TEST(Worktrees, FromALinkedWorktreeItsOwnFolderComesFirst) {
  Repo repo = repo_with_commit("wt-from-linked");
  const auto place = testing::fresh_folder("wt-from-linked-places");
  repo.git("worktree add -q -b one '" + (place / "one").string() + "'");
  repo.git("worktree add -q -b two '" + (place / "two").string() + "'");
  // The order is the subject here, so the list is read as it comes and not sorted. With "one"
  // first and the main checkout second, a single entry is left, which makes the whole order
  // predictable.
  const auto list = listed(place / "one");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, (place / "one").string());
  EXPECT_EQ(list[0].branch, "one");
  // is_primary follows the folder the repository was opened from, so the main checkout loses the
  // flag here.
  EXPECT_TRUE(list[0].is_primary);
  EXPECT_EQ(list[1].path, repo.root().string());
  EXPECT_EQ(list[1].branch, "main");
  EXPECT_FALSE(list[1].is_primary);
  EXPECT_EQ(list[2].path, (place / "two").string());
}

TEST(SamePlace, ComparesResolvedComponents) {
  const auto folder = testing::fresh_folder("same-place");
  std::filesystem::create_directories(folder / "real");
  std::filesystem::create_directory_symlink(folder / "real", folder / "link");
  const std::string base = folder.string();
  // Each case gives two spellings of a path and whether they name one place. The symbolic link
  // made above lets "link" and "real" meet only after resolution.
  struct Case {
    std::string a, b;
    bool same;
  };
  // Paths under "gone" do not exist, so trailing slashes and dots must be dealt with without the
  // file system's help. A NUL byte rules out a match: cut at the NUL, "real\0x" would read as
  // "real" and seem equal. The last case shows that such a path does not even match itself.
  const Case cases[] = {
      {base + "/real", base + "/real", true},
      {base + "/real", base + "/real/", true},
      {base + "/real", base + "//real", true},
      {base + "/real", base + "/./real", true},
      {base + "/real", base + "/real/../real", true},
      {base + "/real", base + "/link", true},
      {base + "/gone", base + "/gone/", true},
      {base + "/gone", base + "/gone/./", true},
      {base + "/real", base + "/Real", false},
      {base + "/gone", base + "/other", false},
      {base + "/real", base + "/real" + std::string(1, '\0') + "x", false},
      {base + "/real" + std::string(1, '\0'), base + "/real" + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(worktrees::same_place(c.a, c.b), c.same) << c.a << " | " << c.b;
    // The same pair turned round, since the answer must not depend on which path is given first.
    EXPECT_EQ(worktrees::same_place(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

TEST(AddWorktree, IntoTheExistingEmptyFolderAsGitWritesIt) {
  // Both ways of naming the branch must end in the same state. Each pass uses a fresh repository,
  // and only the second makes "drafts" beforehand, because creating a branch that exists is
  // refused.
  for (bool create : {true, false}) {
    SCOPED_TRACE(create ? "new branch" : "existing branch");
    Repo repo = repo_with_commit("wt-add");
    if (!create)
      repo.git("branch drafts");
    const auto destination = testing::fresh_folder("drafts");
    // Taken before the call and compared after it: the same number shows the checkout was written
    // into the given folder, not into a replacement at that path.
    const ino_t inode = inode_of(destination);

    // The spaces around the name are deliberate. The branch is expected as "drafts" below, so
    // surrounding blanks are trimmed.
    auto added = worktrees::add_worktree(repo.root(), destination, " drafts ", create);
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(inode_of(destination), inode);
    ASSERT_EQ(added->size(), 2u);
    // A successful add returns the full list, with the primary at index 0 and the new checkout at
    // 1. The new branch starts at the main checkout's HEAD, hence the same commit id.
    EXPECT_EQ((*added)[1], (Worktree{destination.string(), "drafts",
                                     trimmed(repo.git("rev-parse HEAD")), false, false, false}));
    expect_matches_git(repo);

    // The administrative folder takes the last component of the destination path. The files in it
    // are compared byte for byte with the form git writes, final newlines included.
    const auto admin = repo.root() / ".git" / "worktrees" / destination.filename();
    // Relative to the administrative folder: two steps up from .git/worktrees/{name} is .git,
    // where the shared objects and branches live.
    EXPECT_EQ(testing::read_file(admin / "commondir"), "../..\n");
    EXPECT_EQ(testing::read_file(admin / "HEAD"), "ref: refs/heads/drafts\n");
    // This file and the ".git" file checked next point at each other by absolute path. Git needs
    // both: one leads from the repository to the checkout, the other back.
    EXPECT_EQ(testing::read_file(admin / "gitdir"), (destination / ".git").string() + "\n");
    EXPECT_EQ(testing::read_file(destination / ".git"), "gitdir: " + admin.string() + "\n");
    EXPECT_EQ(testing::read_file(destination / "notes" / "b.md"), "b\n");
    // Empty output means files, index and HEAD agree. A checkout that wrote the files but no index
    // would show them as deleted and untracked.
    EXPECT_EQ(testing::run_in(destination, "git status --porcelain --untracked-files=all").output,
              "");
    EXPECT_EQ(testing::run_in(destination, "git rev-parse --abbrev-ref HEAD").output, "drafts\n");
    // Prune would print a line for a registration whose checkout it cannot find, so silence
    // confirms the link back to the folder.
    EXPECT_EQ(repo.git("worktree prune --dry-run -v"), "");
    EXPECT_TRUE(repo.fsck_clean());
    EXPECT_EQ(testing::run_in(destination, "git fsck --strict --no-progress").status, 0);

    // The checkout works as one: a commit there moves its branch.
    testing::write_file(destination, "c.md", "c\n");
    ASSERT_EQ(testing::run_in(destination, "git add c.md && git commit -q -m there").status, 0);
    // Asked from the main repository, so the commit made in the linked checkout must have landed
    // on the shared branch.
    EXPECT_EQ(trimmed(repo.git("log -1 --format=%s drafts")), "there");
  }
}

// The administrative folder is named as `git worktree add` names it for a
// folder of the same name, so that Git reads "worktrees/{name}/HEAD" as a
// reference: `git fsck` stays clean and `git worktree list` agrees.
TEST(AddWorktree, NamedAsGitNamesTheFolder) {
  // Many of these break Git's rules for reference names: two dots in a row, a leading dot, a
  // ".lock" ending (once and twice), "@{", control characters, and signs such as ? * [ : ^ ~ and
  // the backslash. Others, such as "a@b" and "dot.lock.x", come close to a rule without breaking
  // it.
  const std::string folder_names[] = {
      "Draft worktree", "a...b", ".hidden",  "x.lock.lock", ".lock", "q?*[:^~\\", "tab\tname",
      "@{x}",           "a@b",   "ctl\x01x", "\u00fcber",   "ends.", "-dash",     "dot.lock.x"};
  // Reads the names from disk, so neither side is judged by its own listing. Each repository has
  // one linked checkout, so the order of the directory iterator does not matter.
  const auto admin_names = [](const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root / ".git" / "worktrees"))
      names.push_back(entry.path().filename().string());
    return names;
  };
  for (const auto& folder_name : folder_names) {
    SCOPED_TRACE(folder_name);
    Repo ours = repo_with_commit("wt-named");
    const auto destination = testing::fresh_folder("named") / folder_name;
    // Our call is given a folder that exists, while git below creates its own. Both folders have
    // the same last component, the part the administrative name comes from.
    std::filesystem::create_directory(destination);
    auto added = worktrees::add_worktree(ours.root(), destination, "drafts", true);
    ASSERT_TRUE(added) << added.error().message;

    Repo theirs = repo_with_commit("wt-named-by-git");
    const auto elsewhere = testing::fresh_folder("named-by-git") / folder_name;
    // Without --detach, git would create a branch named after the folder, and many of these names
    // are not valid branches. The single quotes keep the shell from expanding characters such as ?
    // and *.
    theirs.git("worktree add -q --detach '" + elsewhere.string() + "'");
    EXPECT_EQ(admin_names(ours.root()), admin_names(theirs.root()));
    EXPECT_TRUE(ours.fsck_clean());
    expect_matches_git(ours);
  }
}

// Every refusal leaves the destination empty and the repository's checkouts
// as they were.
TEST(AddWorktree, Refusals) {
  struct Case {
    const char* name;
    std::string branch;
    bool create;
    // Runs once the repository and the empty destination exist, to bring about what should be
    // refused. As a plain function pointer it takes lambdas without captures, so all they need
    // comes in as arguments.
    void (*prepare)(const Repo& repo, const std::filesystem::path& destination);
    // Empty where the refusal is expected to carry a message but no kind.
    std::optional<GitErrorKind> code;
    std::string message;  // empty: libgit2's text
  };
  const auto nothing = [](const Repo&, const std::filesystem::path&) {};
  // The bad names are quoted in the message after trimming: "  -x " is reported as "-x" and " \t"
  // as an empty name. The NUL cases pass the length 3, since a plain literal would end at the NUL
  // and become the valid name "a".
  const Case cases[] = {
      {"leading dash", "  -x ", true, nothing, GitErrorKind::invalid_branch_name,
       "\u2018-x\u2019 is not a valid branch name."},
      {"blank", " \t", false, nothing, GitErrorKind::invalid_branch_name,
       "\u2018\u2019 is not a valid branch name."},
      {"NUL", std::string("a\0b", 3), true, nothing, GitErrorKind::invalid_branch_name,
       "\u2018" + std::string("a\0b", 3) + "\u2019 is not a valid branch name."},
      {"hidden file", "drafts", true,
       [](const Repo&, const std::filesystem::path& destination) {
         // A hidden file counts as content, so a folder that looks empty in a file browser can
         // still be refused.
         testing::write_file(destination, ".DS_Store", "");
       },
       std::nullopt, "Choose an empty folder for the new checkout."},
      {"empty subfolder", "drafts", true,
       [](const Repo&, const std::filesystem::path& destination) {
         std::filesystem::create_directory(destination / "sub");
       },
       std::nullopt, "Choose an empty folder for the new checkout."},
      {"no such branch", "nowhere", false, nothing, GitErrorKind::bad_revision, ""},
      {"branch exists", "main", true, nothing, GitErrorKind::branch_already_exists, ""},
      {"checked out here", "main", false, nothing, std::nullopt,
       "Branch \u2018main\u2019 is already checked out elsewhere."},
      {"checked out in a linked worktree", "busy", false,
       [](const Repo& repo, const std::filesystem::path& destination) {
         // The busy checkout goes beside the destination, with "-busy" added to its name. The
         // destination stays empty, and the branch is the sole reason to refuse.
         repo.git("worktree add -q -b busy '" + destination.string() + "-busy'");
       },
       std::nullopt, "Branch \u2018busy\u2019 is already checked out elsewhere."},
      {"name taken", "drafts", true,
       [](const Repo& repo, const std::filesystem::path& destination) {
         // An empty folder under .git/worktrees is enough to take the name, even though no
         // checkout stands behind it.
         std::filesystem::create_directories(repo.root() / ".git" / "worktrees" /
                                             destination.filename());
       },
       std::nullopt,
       "A checkout named \u2018refused-NAME\u2019 is already registered with this repository."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo = repo_with_commit("wt-refused");
    const auto destination = testing::fresh_folder("refused");
    c.prepare(repo, destination);
    // Both records are taken after prepare, so what the case set up counts as the state that the
    // refusal must preserve.
    const std::string before = repo.git("worktree list --porcelain");
    const std::string contents = testing::snapshot(destination);

    auto refused = worktrees::add_worktree(repo.root(), destination, c.branch, c.create);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, c.code);
    std::string message = c.message;
    // The destination's name is known only at run time, so the expected text carries the
    // 12-character marker "refused-NAME", replaced here by the real folder name.
    if (auto at = message.find("refused-NAME"); at != std::string::npos)
      message.replace(at, 12, destination.filename().string());
    if (!message.empty())
      EXPECT_EQ(refused.error().message, message);
    else
      EXPECT_FALSE(refused.error().message.empty());
    EXPECT_EQ(testing::snapshot(destination), contents);
    EXPECT_EQ(repo.git("worktree list --porcelain"), before);
    EXPECT_TRUE(repo.fsck_clean());
  }

  Repo unborn("wt-unborn-add");
  // There is no commit for the new branch to start from, so this is refused with a kind and a text
  // of its own.
  auto no_commit =
      worktrees::add_worktree(unborn.root(), testing::fresh_folder("refused"), "drafts", true);
  EXPECT_EQ(no_commit.error(), GitError::of_kind(GitErrorKind::no_commits_yet,
                                                 "Commit something before branching from it."));
}

// A branch whose tree libgit2 will not check out (an entry named ".git")
// leaves neither a ".git" file nor an administrative folder behind, so the
// folder is no checkout and its name is free for the next attempt.
TEST(AddWorktree, ACheckoutThatFailsLeavesNoCheckoutBehind) {
  Repo repo = repo_with_commit("wt-add-fails");
  // Makes a tree object from mktree lines and returns its id. The doubled backslashes reach the
  // shell as \t and \n, which printf turns into the tab and line end that mktree expects.
  const auto tree_of = [&](const std::string& entries) {
    return trimmed(testing::run_in(repo.root(), "printf '" + entries + "' | git mktree").output);
  };
  const std::string blob = trimmed(repo.git("hash-object -w --stdin </dev/null"));
  // The objects are built from the inside out, since each needs the id of the one it contains: an
  // empty blob, a tree holding it as "config", then a tree holding that one as ".git" beside an
  // ordinary "ok.md".
  const std::string inner = tree_of("100644 blob " + blob + "\\tconfig\\n");
  const std::string outer =
      tree_of("040000 tree " + inner + "\\t.git\\n100644 blob " + blob + "\\tok.md\\n");
  // Plumbing commands make the commit and the branch without touching the working folder, so the
  // odd tree is never written to disk by git.
  repo.git("branch unsafe " + trimmed(repo.git("commit-tree " + outer + " -p HEAD -m unsafe")));
  const auto destination = testing::fresh_folder("unsafe");
  const std::string before = repo.git("worktree list --porcelain");

  // The branch exists and has a commit, so the request passes the checks on its name and fails
  // while its files are being checked out.
  auto refused = worktrees::add_worktree(repo.root(), destination, "unsafe", false);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().message.empty());
  EXPECT_FALSE(std::filesystem::exists(destination / ".git"));
  EXPECT_FALSE(
      std::filesystem::exists(repo.root() / ".git" / "worktrees" / destination.filename()));
  EXPECT_EQ(repo.git("worktree list --porcelain"), before);
  EXPECT_EQ(listed(repo.root()).size(), 1u);

  // A second attempt into the same folder. Since add_worktree refuses a folder with anything in
  // it, success also shows that the failed checkout left no file such as "ok.md".
  auto added = worktrees::add_worktree(repo.root(), destination, "drafts", true);
  ASSERT_TRUE(added) << added.error().message;
  expect_matches_git(repo);
}

// Runs the removal command as the application would, against a repository registered as a vault.
// Git itself makes the checkouts through add(), so only remove() exercises the library. The
// repository is a member initialiser and exists before SetUp registers it.
class RemoveWorktree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry file lives in a fresh folder of its own, so registrations do not carry over
    // between tests.
    registry_ =
        vault::VaultRegistry::at(testing::fresh_folder("registry") / "vaults.json", std::nullopt);
    auto handle = registry_->register_root(repo_.root());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // vault id.
    ASSERT_TRUE(handle) << handle.error().display();
    vault_ = handle->id;
    place_ = testing::fresh_folder("wt-remove-places");
  }

  // Branch and folder share the name, so each name can be used once per test. It goes into the
  // command unquoted and must be a plain word.
  std::filesystem::path add(const std::string& name) {
    const auto folder = place_ / name;
    repo_.git("worktree add -q -b " + name + " '" + folder.string() + "'");
    return folder;
  }

  // On success this is the list of checkouts that remain, the primary included.
  std::expected<std::vector<Worktree>, GitError> remove(const std::string& path, bool force) {
    return commands::git_remove_worktree(vault_, path, force, *registry_);
  }

  Repo repo_ = repo_with_commit("wt-remove");
  std::shared_ptr<vault::VaultRegistry> registry_;
  std::string vault_;
  std::filesystem::path place_;
};

TEST_F(RemoveWorktree, RefusalsKeepTheCheckout) {
  const auto untracked = add("untracked");
  testing::write_file(untracked, "loose/new.md", "new\n");
  const auto modified = add("modified");
  testing::write_file(modified, "a.md", "edited\n");
  const auto staged = add("staged");
  testing::write_file(staged, "added.md", "added\n");
  testing::run_in(staged, "git add added.md");
  const auto locked = add("locked");
  repo_.git("worktree lock '" + locked.string() + "'");
  const auto unreadable = add("unreadable");
  // Without its ".git" file the folder is no longer tied to the repository, so its state cannot be
  // compared with anything. The registration stays, and the checkout counts as possibly holding
  // work.
  std::filesystem::remove(unreadable / ".git");

  struct Case {
    std::string path;
    std::string message;  // empty: libgit2's text
  };
  // One case for each reason to refuse without force. The vault's own folder is recognised with a
  // trailing slash too, and an empty path is treated as one that is not registered.
  const Case cases[] = {
      {repo_.root().string(), "This is the vault itself, not an extra checkout."},
      {repo_.root().string() + "/", "This is the vault itself, not an extra checkout."},
      {(place_ / "never").string(), "No checkout is registered at that path."},
      {"", "No checkout is registered at that path."},
      {untracked.string(), "That checkout has files Git is not tracking that are not committed."},
      {modified.string(), "That checkout has changes that are not committed."},
      {staged.string(), "That checkout has changes that are not committed."},
      {unreadable.string(),
       "That checkout cannot be read, so it may hold work that is not committed."},
      {locked.string(), ""},
  };
  const std::string before = repo_.git("worktree list --porcelain");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto refused = remove(c.path, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, std::nullopt);
    if (!c.message.empty())
      EXPECT_EQ(refused.error().message, c.message);
    else
      EXPECT_FALSE(refused.error().message.empty());
  }
  // Compared once after all the refusals, since none of them may change a registration.
  EXPECT_EQ(repo_.git("worktree list --porcelain"), before);
  EXPECT_EQ(testing::read_file(modified / "a.md"), "edited\n");

  // With force the same five checkouts go, the locked one included, so force overrides the lock as
  // well as the uncommitted work.
  for (const auto& folder : {untracked, modified, staged, locked, unreadable}) {
    SCOPED_TRACE(folder);
    auto removed = remove(folder.string(), true);
    ASSERT_TRUE(removed) << removed.error().message;
    // libgit2 deletes a checkout's folder only while its ".git" is there; the
    // unreadable one keeps its files and is no longer a checkout.
    EXPECT_EQ(std::filesystem::exists(folder), folder == unreadable);
  }
  EXPECT_EQ(testing::read_file(unreadable / "a.md"), "a\n");
  EXPECT_EQ(listed(repo_.root()).size(), 1u);
  expect_matches_git(repo_);
  EXPECT_TRUE(repo_.fsck_clean());
}

TEST_F(RemoveWorktree, PathFormsThatNameTheSamePlace) {
  // The link lies beside the real folder and is named after it with "-link" added. The last form
  // below rebuilds that name from the folder's parent.
  const std::filesystem::path via_link = place_.string() + "-link";
  std::filesystem::create_directory_symlink(place_, via_link);
  // Each form turns the registered path into another spelling of it; git keeps the plain one.
  struct Case {
    std::string name;
    std::string (*form)(const std::filesystem::path& folder);
  };
  const Case cases[] = {
      {"exact", [](const std::filesystem::path& folder) { return folder.string(); }},
      {"trailing slash", [](const std::filesystem::path& folder) { return folder.string() + "/"; }},
      {"dot and doubled",
       [](const std::filesystem::path& folder) {
         return folder.parent_path().string() + "//./" + folder.filename().string();
       }},
      {"through a link",
       [](const std::filesystem::path& folder) {
         return folder.parent_path().string() + "-link/" + folder.filename().string();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // c refers to an element of the array, so the pointer difference is its index and the names
    // run from form-0 to form-3. Each round needs a checkout of its own because the one before has
    // been removed.
    const auto folder = add("form-" + std::to_string(&c - cases));
    auto removed = remove(c.form(folder), false);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(removed->size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder));
    expect_matches_git(repo_);
  }

  // A checkout whose folder is already gone has nothing to lose.
  const auto gone = add("gone");
  std::filesystem::remove_all(gone);
  // Removed without force, and the exact listing below shows the registration is gone too. There,
  // rev-parse supplies its own newline, so "branch" can follow it directly.
  auto removed = remove(gone.string(), false);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(repo_.git("worktree list --porcelain"), "worktree " + repo_.root().string() +
                                                        "\nHEAD " + repo_.git("rev-parse HEAD") +
                                                        "branch refs/heads/main\n\n");
  EXPECT_TRUE(repo_.fsck_clean());
}

// From a vault that is itself a linked worktree, its own folder is the vault
// and is never removed.
TEST_F(RemoveWorktree, ALinkedVaultDoesNotRemoveItself) {
  const auto linked = add("linked");
  auto handle = registry_->register_root(linked);
  ASSERT_TRUE(handle);
  // Force is given and the refusal still stands, so force does not lift the protection of the
  // vault's own folder.
  auto refused = commands::git_remove_worktree(handle->id, linked.string(), true, *registry_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "This is the vault itself, not an extra checkout.");
  EXPECT_TRUE(std::filesystem::exists(linked / "a.md"));
  // Seen from the linked vault, the main checkout is not one that can be removed, so it gets the
  // answer for an unknown path even with force.
  auto main_checkout =
      commands::git_remove_worktree(handle->id, repo_.root().string(), true, *registry_);
  EXPECT_EQ(main_checkout.error().message, "No checkout is registered at that path.");
  expect_matches_git(repo_);
}

}  // namespace
}  // namespace tarnwick::git
