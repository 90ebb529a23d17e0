// Staging, unstaging, restoring, removing untracked files and the ignore
// file, checked with the git CLI; `git fsck` after every test that writes.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "git_fixture.h"
#include "tarnwick/git/staging.h"

namespace tarnwick::git::staging {
namespace {

using testing::Repo;

// git's short status, which names every changed path with its two letters.
std::string porcelain(const Repo& repo) {
  // With -z git prints names unquoted and ends each in NUL; without it, names holding spaces or
  // backslashes would come back quoted. The NULs become newlines so that the expected texts stay
  // readable. --untracked-files=all lists the files inside an untracked folder, where git would
  // otherwise name just the folder. Tracked changes come before untracked ones, each group in byte
  // order, so "Meeting 1.md" sorts ahead of "Meeting [1].md".
  std::string out = repo.git("status --porcelain -z --untracked-files=all");
  std::replace(out.begin(), out.end(), '\0', '\n');
  return out;
}

// Read as a glob, "Meeting [1].md" would match "Meeting 1.md", because [1] stands for the single
// character 1. The neighbour file is there to show that the request is taken literally, and notes2
// that a folder request stops at the folder's own name.
TEST(GitStagingTest, StagesLiteralPathsOnly) {
  Repo repo("literal-stage");
  repo.write("Meeting [1].md", "one\n");
  repo.write("Meeting 1.md", "neighbour\n");
  repo.write("notes/a.md", "a\n");
  repo.write("notes/sub/b.md", "b\n");
  repo.write("notes2/c.md", "c\n");

  auto staged = stage(repo.root(), {"Meeting [1].md", "notes/"});
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_EQ(porcelain(repo),
            "A  Meeting [1].md\n"
            "A  notes/a.md\n"
            "A  notes/sub/b.md\n"
            "?? Meeting 1.md\n"
            "?? notes2/c.md\n");
  // The three are the bracketed name and the two files below notes/, the nested one included;
  // "Meeting 1.md" and notes2/c.md make up the untracked two.
  EXPECT_EQ(staged->staged_count, 3u);
  EXPECT_EQ(staged->untracked_count, 2u);
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(GitStagingTest, EmptyListAndBadPathChangeNothing) {
  Repo repo("stage-refusals");
  repo.write("a.md", "a");
  std::string before = porcelain(repo);
  // An empty list is a success that stages nothing and still reports the status; it must not be
  // read as a request for the whole vault.
  auto unchanged = stage(repo.root(), {});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->untracked_count, 1u);

  // The valid a.md comes first in each request, so the status check after the loop also proves
  // that the paths are checked before the index is written: one bad path refuses the whole list.
  // "a/../b" is refused although it would resolve to a place inside the vault.
  for (const char* bad : {"../x", "/x", "a/../b", ""}) {
    auto refused = stage(repo.root(), {"a.md", bad});
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message,
              std::string("Git cannot use the path \u2018") + bad + "\u2019 outside this vault.");
    EXPECT_EQ(refused.error().code, std::nullopt);
  }
  EXPECT_EQ(porcelain(repo), before);
  // Both calls return the same type, which the braced list needs. The repository has no commits
  // here, so an empty request has to succeed without a HEAD to read.
  for (auto result : {unstage(repo.root(), {}), restore_tracked_changes(repo.root(), {})})
    EXPECT_TRUE(result);
}

TEST(GitStagingTest, StagingADeletedFileStagesItsRemoval) {
  Repo repo("stage-delete");
  repo.write("a.md", "a");
  repo.write("ignored.log", "x");
  repo.write(".gitignore", "*.log\n");
  repo.git("add a.md .gitignore");
  repo.git("commit -q -m first");
  // The file goes from the working folder alone while its index entry stays, so staging has to
  // notice the absence and drop the entry.
  std::filesystem::remove(repo.root() / "a.md");
  auto staged = stage_all(repo.root());
  ASSERT_TRUE(staged);
  // D in the first column is a removal recorded in the index. ignored.log does not show up because
  // the committed .gitignore covers it.
  EXPECT_EQ(porcelain(repo), "D  a.md\n");
  EXPECT_EQ(staged->staged_count, 1u);
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(GitStagingTest, StageAllSkipsIgnoredFolders) {
  Repo repo("stage-ignored");
  repo.write(".gitignore", "build/\n.tarnwick/\n");
  repo.write("build/out.o", "o");
  repo.write("build/deep/more.o", "o");
  repo.write(".tarnwick/manifest.json", "{}");
  repo.write("note.md", "n");
  auto staged = stage_all(repo.root());
  ASSERT_TRUE(staged);
  EXPECT_EQ(porcelain(repo), "A  .gitignore\nA  note.md\n");
  // Naming an ignored folder outright succeeds and adds nothing. `git add build` would fail here
  // and ask for -f, so this is a deliberate difference from the command line.
  auto named = stage(repo.root(), {"build"});
  ASSERT_TRUE(named);
  EXPECT_EQ(porcelain(repo), "A  .gitignore\nA  note.md\n");
}

TEST(GitStagingTest, UnstageResetsToHeadOrDropsWithoutCommits) {
  Repo repo("unstage");
  repo.write("Meeting [1].md", "v1\n");
  repo.write("Meeting 1.md", "v1\n");
  repo.commit("first");
  repo.write("Meeting [1].md", "v2\n");
  repo.write("Meeting 1.md", "v2\n");
  repo.write("new.md", "new\n");
  repo.git("add -A");

  // The two names take different ways out of the index. "Meeting [1].md" is in HEAD, so its entry
  // goes back to v1 and the file shows as an unstaged change; new.md is not in HEAD, so its entry
  // is dropped and the file becomes untracked. "Meeting 1.md" stays staged, since the brackets are
  // not a pattern.
  auto result = unstage(repo.root(), {"Meeting [1].md", "new.md"});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(porcelain(repo),
            "M  Meeting 1.md\n"
            " M Meeting [1].md\n"
            "?? new.md\n");
  // Unstaging changes the index alone: the edit is still in the working file.
  EXPECT_EQ(testing::read_file(repo.root() / "Meeting [1].md"), "v2\n");

  auto all = unstage_all(repo.root());
  ASSERT_TRUE(all);
  EXPECT_EQ(all->staged_count, 0u);
  // Both Meeting files now differ from the index; new.md counts as untracked, not as unstaged.
  EXPECT_EQ(all->unstaged_count, 2u);
  EXPECT_TRUE(repo.fsck_clean());

  // Before the first commit there is no HEAD tree to reset to, so unstaging means removing the
  // entry. The file itself has to survive, which the last check confirms.
  Repo fresh("unstage-unborn");
  fresh.write("a.md", "a");
  fresh.write("b.md", "b");
  fresh.git("add -A");
  auto dropped = unstage(fresh.root(), {"a.md"});
  ASSERT_TRUE(dropped);
  EXPECT_EQ(porcelain(fresh), "A  b.md\n?? a.md\n");
  ASSERT_TRUE(unstage_all(fresh.root()));
  EXPECT_EQ(porcelain(fresh), "?? a.md\n?? b.md\n");
  EXPECT_TRUE(std::filesystem::exists(fresh.root() / "a.md"));
}

TEST(GitStagingTest, RestoreTrackedChangesRewritesOnlyTheNamedFiles) {
  Repo repo("restore");
  repo.write("Meeting [1].md", "committed\n");
  repo.write("Meeting 1.md", "committed\n");
  repo.write("gone.md", "committed\n");
  repo.commit("first");
  // The file gets three different texts, "committed" in HEAD, "staged" in the index and "edited"
  // on disk, so that its content after the restore tells which one it was taken from.
  repo.write("Meeting [1].md", "staged\n");
  repo.git("add 'Meeting [1].md'");
  repo.write("Meeting [1].md", "edited\n");
  repo.write("Meeting 1.md", "edited\n");
  std::filesystem::remove(repo.root() / "gone.md");
  repo.write("loose.md", "untracked\n");

  // The request mixes an edited file, a deleted one and an untracked one. The untracked loose.md
  // has no index entry to restore from; it is passed over without an error and keeps its content.
  auto restored = restore_tracked_changes(repo.root(), {"Meeting [1].md", "gone.md", "loose.md"});
  ASSERT_TRUE(restored) << restored.error().message;
  // The text comes from the index, not from HEAD, so restoring does not lose staged work.
  EXPECT_EQ(testing::read_file(repo.root() / "Meeting [1].md"), "staged\n");
  EXPECT_EQ(testing::read_file(repo.root() / "Meeting 1.md"), "edited\n");
  EXPECT_EQ(testing::read_file(repo.root() / "gone.md"), "committed\n");
  EXPECT_EQ(testing::read_file(repo.root() / "loose.md"), "untracked\n");
  // "Meeting [1].md" now equals its index entry but still differs from HEAD, hence M in the first
  // column alone. gone.md is back to its committed text and drops out of the list.
  EXPECT_EQ(porcelain(repo), " M Meeting 1.md\nM  Meeting [1].md\n?? loose.md\n");
}

TEST(GitStagingTest, LockedIndexIsReported) {
  Repo repo("locked");
  repo.write("a.md", "a");
  // Git claims the index by creating index.lock and gives up if it already exists, so even an
  // empty file there stands for another running writer.
  testing::write_file(repo.root(), ".git/index.lock", "");
  auto staged = stage(repo.root(), {"a.md"});
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().code, GitErrorKind::repository_is_locked);
  EXPECT_FALSE(staged.error().message.empty());
}

TEST(GitStagingTest, NoRepositoryIsReported) {
  auto folder = testing::fresh_folder("no-repo");
  // The list is built before the loop body runs, so the five calls have been made by the first
  // check. a.md does not exist either, yet the missing repository is the error that gets reported.
  for (auto result : {stage(folder, {"a.md"}), stage_all(folder), unstage_all(folder),
                      append_to_gitignore(folder, {"x"}), repository_status(folder)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, GitErrorKind::not_a_repository);
  }
  EXPECT_FALSE(is_repository(folder));
}

// The folder must be followed by a slash or by the end of the path; a plain prefix test would let
// "notes" cover "notes2/a.md" and "notes/a" cover "notes/a.md". Trailing slashes on the folder
// make no difference, even doubled.
TEST(GitStagingTest, CoversFoldersNotSiblings) {
  EXPECT_TRUE(covers("notes", "notes"));
  EXPECT_TRUE(covers("notes", "notes/a.md"));
  EXPECT_TRUE(covers("notes//", "notes/sub/b.md"));
  EXPECT_FALSE(covers("notes", "notes2/a.md"));
  EXPECT_FALSE(covers("notes/a", "notes/a.md"));
}

// A Trash that moves files into a folder of its own, refusing one name.
struct FakeTrash {
  std::filesystem::path bin = testing::fresh_folder("trash");
  // The original paths in the order they were handed over; the tests compare this list, so order
  // matters.
  std::vector<std::filesystem::path> moved;
  // A bare file name, compared without its folder. Empty refuses nothing.
  std::string refuse;

  // The returned function holds a pointer to this object, so the FakeTrash must outlive it and
  // must not be moved meanwhile. Because it reads `refuse` when called, a test can change the name
  // between runs.
  Trash get() {
    return [this](const std::filesystem::path& path) -> std::expected<void, std::string> {
      if (!refuse.empty() && path.filename() == refuse)
        return std::unexpected(std::string("Operation not supported"));
      // Recorded first, so the new size serves as the file's name in the bin: the first file
      // becomes "1", the second "2". Files of the same name from different folders therefore do
      // not overwrite one another.
      moved.push_back(path);
      std::filesystem::rename(path, bin / std::to_string(moved.size()));
      return {};
    };
  }
};

TEST(GitStagingTest, RemoveUntrackedFilesUnderRequestedFolders) {
  Repo repo("untracked");
  repo.write("notes/tracked.md", "t");
  repo.commit("first");
  repo.write("notes/a.md", "a");
  repo.write("notes/sub/b.md", "b");
  repo.write("notes2/c.md", "c");
  // A tracked file with an edit lies in the requested folder, to show that modified files are not
  // mistaken for untracked ones.
  repo.write("notes/tracked.md", "changed");
  FakeTrash trash;

  auto result = remove_untracked_files(repo.root(), {"notes/"}, trash.get());
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(trash.moved, (std::vector<std::filesystem::path>{repo.root() / "notes/a.md",
                                                             repo.root() / "notes/sub/b.md"}));
  EXPECT_EQ(porcelain(repo), " M notes/tracked.md\n?? notes2/c.md\n");
  // The one left is notes2/c.md, which lies outside the requested folder.
  EXPECT_EQ(result->untracked_count, 1u);

  repo.write("notes/x.md", "x");
  repo.write("notes/y.md", "y");
  // The files go one at a time in path order, so x.md is already in the bin when y.md is refused.
  // The run stops with y.md's path in the message and does not bring x.md back; callers must
  // expect a partial result after an error.
  trash.refuse = "y.md";
  auto failed = remove_untracked_files(repo.root(), {"notes"}, trash.get());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), GitError::plain("notes/y.md: Operation not supported"));
  EXPECT_FALSE(std::filesystem::exists(repo.root() / "notes/x.md"));

  auto nothing = remove_untracked_files(repo.root(), {}, trash.get());
  ASSERT_TRUE(nothing);
  // These are notes/y.md, which the bin refused, and notes2/c.md. An empty list removes nothing
  // rather than everything.
  EXPECT_EQ(nothing->untracked_count, 2u);
}

TEST(GitStagingTest, VanishedUntrackedFileIsPassedOver) {
  Repo repo("vanished");
  repo.write("a.md", "a");
  // A link with a missing target stands in for a file that vanished: git still lists it as
  // untracked, but a lookup that follows links finds nothing. It is named first, so the run has to
  // carry on past it to reach a.md.
  std::filesystem::create_symlink("missing-target.md", repo.root() / "dangling.md");
  FakeTrash trash;
  auto result = remove_untracked_files(repo.root(), {"dangling.md", "a.md"}, trash.get());
  ASSERT_TRUE(result);
  EXPECT_EQ(trash.moved, std::vector<std::filesystem::path>{repo.root() / "a.md"});
}

TEST(GitIgnoreTest, InitializeCreatesMainWithIgnoreLines) {
  auto folder = testing::fresh_folder("init");
  // The vault folder does not exist yet; initialize has to create it as well as the repository
  // inside.
  auto created = initialize(folder / "vault");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->branch, "main");
  // The branch has a name but no commit yet. The one untracked file is the .gitignore that
  // initialize has just written and leaves unstaged.
  EXPECT_FALSE(created->head_commit_id);
  EXPECT_EQ(created->untracked_count, 1u);
  EXPECT_EQ(testing::read_file(folder / "vault/.gitignore"), ".DS_Store\n.tarnwick/\n");
  // symbolic-ref reads the name stored in HEAD and so works before the first commit, when there is
  // nothing for HEAD to resolve to.
  EXPECT_EQ(testing::run_in(folder / "vault", "git symbolic-ref HEAD").output, "refs/heads/main\n");
  EXPECT_TRUE(is_repository(folder / "vault"));

  // A second run, and a run on an existing repository, change nothing.
  testing::write_file(folder / "vault", ".gitignore", "custom\n");
  // "custom" lacks both standard lines, yet they are not added: the ignore file is completed when
  // the repository is created, not on later runs.
  ASSERT_TRUE(initialize(folder / "vault"));
  EXPECT_EQ(testing::read_file(folder / "vault/.gitignore"), "custom\n");
}

TEST(GitIgnoreTest, InitializeCompletesAnExistingIgnoreFile) {
  auto root = testing::fresh_folder("init-existing");
  // There is no line break at the end. One has to be written before the new line, or the two
  // patterns would run together as ".DS_Store.tarnwick/".
  testing::write_file(root, ".gitignore", ".DS_Store");
  ASSERT_TRUE(initialize(root));
  EXPECT_EQ(testing::read_file(root / ".gitignore"), ".DS_Store\n.tarnwick/\n");

  auto blank = testing::fresh_folder("init-blank");
  // A trailing carriage return does not hide a line, so ".tarnwick/" counts as present. A leading
  // space is part of a pattern, so " .DS_Store" does not count and the real line is added, ending
  // in a plain newline even though the file uses CRLF.
  testing::write_file(blank, ".gitignore", " .DS_Store\r\n.tarnwick/\r\n");
  ASSERT_TRUE(initialize(blank));
  EXPECT_EQ(testing::read_file(blank / ".gitignore"), " .DS_Store\r\n.tarnwick/\r\n.DS_Store\n");
}

TEST(GitIgnoreTest, AppendAddsOnlyMissingPatterns) {
  Repo repo("append");
  repo.write(".gitignore", "build/");
  // Each pattern is compared with the file as it was before the call. "build/" is found although
  // its line has no newline, while "*.tmp" is missing both times it is asked for and so is written
  // twice.
  auto result = append_to_gitignore(repo.root(), {"*.tmp", "build/", "*.tmp"});
  ASSERT_TRUE(result);
  EXPECT_EQ(testing::read_file(repo.root() / ".gitignore"), "build/\n*.tmp\n*.tmp\n");

  // Comparing the content would not reveal a rewrite with the same bytes. An unchanged
  // modification time shows that the file is not written at all when nothing is missing.
  auto before = std::filesystem::last_write_time(repo.root() / ".gitignore");
  ASSERT_TRUE(append_to_gitignore(repo.root(), {"build/", "*.tmp"}));
  ASSERT_TRUE(append_to_gitignore(repo.root(), {}));
  EXPECT_EQ(std::filesystem::last_write_time(repo.root() / ".gitignore"), before);

  // Git would accept a leading slash as an anchor, but patterns pass the same check as vault paths
  // and an absolute one is refused.
  auto refused = append_to_gitignore(repo.root(), {"/build"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Git cannot use the path \u2018/build\u2019 outside this vault.");
  EXPECT_EQ(testing::read_file(repo.root() / ".gitignore"), "build/\n*.tmp\n*.tmp\n");

  Repo empty("append-none");
  // With no lines to add, a missing .gitignore must not come into being as an empty file.
  ASSERT_TRUE(append_ignore_lines(empty.root(), {}));
  EXPECT_FALSE(std::filesystem::exists(empty.root() / ".gitignore"));
}

TEST(GitIgnoreTest, KeepsBytesThatAreNotText) {
  Repo repo("append-binary");
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so any decoding on the way would fail or alter
  // them. The file has to be treated as bytes, with just the missing newline and the new line
  // added.
  repo.write(".gitignore", std::string("\xff\xfe junk"));
  ASSERT_TRUE(append_to_gitignore(repo.root(), {"x"}));
  EXPECT_EQ(testing::read_file(repo.root() / ".gitignore"), std::string("\xff\xfe junk\nx\n"));
}

TEST(GitStagingTest, PathsThatLookLikePatternSyntax) {
  Repo repo("pattern-syntax");
  for (const char* name : {"!todo.md", "todo.md", "*.md", "a.md", "notes [x]/n.md", "notes x/n.md"})
    repo.write(name, "v1\n");
  repo.commit("first");
  for (const char* name : {"!todo.md", "todo.md", "*.md", "a.md", "notes [x]/n.md", "notes x/n.md"})
    repo.write(name, "v2\n");

  ASSERT_TRUE(stage(repo.root(), {"!todo.md", "*.md", "notes [x]"}));
  EXPECT_EQ(porcelain(repo),
            "M  !todo.md\nM  *.md\n M a.md\nM  notes [x]/n.md\n M notes x/n.md\n M todo.md\n");
  // The three calls build on one another. Unstaging takes the same three paths from "M " back to "
  // M", and restoring then makes them equal to HEAD, so they leave the status while their
  // neighbours keep their edits.
  ASSERT_TRUE(unstage(repo.root(), {"!todo.md", "*.md", "notes [x]"}));
  EXPECT_EQ(porcelain(repo),
            " M !todo.md\n M *.md\n M a.md\n M notes [x]/n.md\n M notes x/n.md\n M todo.md\n");
  ASSERT_TRUE(restore_tracked_changes(repo.root(), {"!todo.md", "*.md", "notes [x]"}));
  EXPECT_EQ(porcelain(repo), " M a.md\n M notes x/n.md\n M todo.md\n");
}

// Sets a file's modification time to `seconds` and `nanoseconds`.
void set_mtime(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
  // UTIME_OMIT leaves the access time as it is. The ASSERT below returns from this helper alone,
  // so the calling test carries on after a failure.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A file rewritten with the same size in the second its entry was recorded is
// found only by content; after we rewrite the index, the git command line,
// which compares whole seconds, must still find it.
TEST(GitStagingTest, ChangesInTheSecondOfTheLastIndexWriteStayVisibleToGit) {
  Repo repo("same-second");
  // utimensat cannot set the change time, and git would spot the rewrite by it. Turning that check
  // off leaves size and modification time as the evidence.
  repo.git("config core.trustctime false");
  constexpr std::int64_t second = 1'700'000'000;
  repo.write("a.md", "v1\n");
  repo.write("b.md", "v1\n");
  set_mtime(repo.root() / "a.md", second, 100);
  set_mtime(repo.root() / "b.md", second, 100);
  repo.commit("first");
  repo.write("a.md", "v2\n");
  repo.write("b.md", "v2\n");
  // "v2\n" is three bytes long like "v1\n" and falls in the same second, so a.md matches its index
  // entry in size and in whole seconds. b.md keeps the time of its real write and is easily seen
  // as changed.
  set_mtime(repo.root() / "a.md", second, 900);
  // Git compares content when an entry is not older than the index file itself. Dating the index
  // to the same second keeps a.md in that doubtful group; with the commit's real time the entry
  // would look settled.
  set_mtime(repo.root() / ".git" / "index", second, 950);
  // Looked at without letting git refresh (and so mark) the index itself.
  ASSERT_EQ(repo.git("--no-optional-locks status --porcelain --untracked-files=all"),
            " M a.md\n M b.md\n");

  // Staging b.md rewrites the index and moves its time to the present, so a.md's entry loses the
  // protection of being recent. The rewrite must mark that entry for a content check, or git would
  // call a.md unchanged.
  ASSERT_TRUE(stage(repo.root(), {"b.md"}));
  EXPECT_EQ(porcelain(repo), " M a.md\nM  b.md\n");
  EXPECT_TRUE(repo.fsck_clean());
}

// Names holding a backslash are plain names: each operation handles exactly
// the named file, as git does with literal pathspecs on a twin.
TEST(GitStagingTest, BackslashesInPathsArePlainCharacters) {
  // In a pattern a backslash makes the next character literal, so "back\slash.md" would match
  // "backslash.md" and "a\*.md" would match "a*.md". If the backslash were simply dropped, "a*.md"
  // would then reach ab.md too.
  const std::vector<std::string> names = {"back\\slash.md", "backslash.md", "a\\*.md",  "a*.md",
                                          "ab.md",          "dir\\x/n.md",  "dirx/n.md"};
  const std::vector<std::string> requested = {"back\\slash.md", "a\\*.md", "dir\\x/n.md"};
  std::string literal;
  // The (literal) prefix switches off git's pattern matching, and the single quotes keep the shell
  // from interpreting the backslashes and stars.
  for (const auto& path : requested)
    literal += " ':(literal)" + path + "'";

  struct Case {
    const char* name;
    std::function<std::expected<RepositoryStatus, GitError>(const std::filesystem::path&)> ours;
    std::string twin;  // the git command line doing the same
  };
  const Case cases[] = {
      {"restore", [&](const auto& root) { return restore_tracked_changes(root, requested); },
       "restore --" + literal},
      {"stage", [&](const auto& root) { return stage(root, requested); }, "add --" + literal},
      {"unstage",
       [&](const auto& root) {
         // The edits start out unstaged, so there would be nothing to unstage without this; the
         // twin's command begins with the same `add -A`.
         EXPECT_EQ(testing::run_in(root, "git add -A").status, 0);
         return unstage(root, requested);
       },
       "add -A && git reset -q --" + literal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repo ours("backslash"), twin("backslash-twin");
    for (const Repo* repo : {&ours, &twin}) {
      for (const auto& name : names)
        repo->write(name, "committed\n");
      repo->commit("first");
      for (const auto& name : names)
        repo->write(name, "edited\n");
    }
    const std::string before = porcelain(ours);
    auto result = c.ours(ours.root());
    ASSERT_TRUE(result) << result.error().message;
    twin.git(c.twin);
    EXPECT_EQ(porcelain(ours), porcelain(twin));
    // Agreement with the twin would also hold if neither side had done anything, so the status
    // must differ from the one before the call.
    EXPECT_NE(porcelain(ours), before);
    for (const auto& name : names) {
      EXPECT_EQ(testing::read_file(ours.root() / name), testing::read_file(twin.root() / name))
          << name;
    }
    EXPECT_TRUE(ours.fsck_clean());
  }
}

// An untracked folder holding a repository of its own (with commits) is left
// out of staging; a request that names it by path is not answered as done.
TEST(GitStagingTest, NestedRepositoriesAreLeftOut) {
  // The same message is expected for "inner", "inner/" and "inner/x.md": it names the nested
  // repository rather than the path that was asked for.
  const GitError named = GitError::plain(
      "Git cannot stage \u2018inner\u2019: it is a repository "
      "of its own.");
  struct Case {
    const char* name;
    std::function<std::expected<RepositoryStatus, GitError>(const std::filesystem::path&)> run;
    // Empty when the call is expected to succeed.
    std::optional<GitError> error;
    const char* porcelain;
  };
  const Case cases[] = {
      {"everything", [](const auto& root) { return stage_all(root); }, std::nullopt,
       "A  a.md\nA  notes/n.md\n?? inner/\n"},
      {"the vault root", [](const auto& root) { return stage(root, {"."}); }, std::nullopt,
       "A  a.md\nA  notes/n.md\n?? inner/\n"},
      {"other paths", [](const auto& root) { return stage(root, {"a.md"}); }, std::nullopt,
       "A  a.md\n?? inner/\n?? notes/n.md\n"},
      {"named", [](const auto& root) { return stage(root, {"inner"}); }, named,
       "?? a.md\n?? inner/\n?? notes/n.md\n"},
      {"named with a slash", [](const auto& root) { return stage(root, {"inner/"}); }, named,
       "?? a.md\n?? inner/\n?? notes/n.md\n"},
      {"inside it", [](const auto& root) { return stage(root, {"inner/x.md"}); }, named,
       "?? a.md\n?? inner/\n?? notes/n.md\n"},
      {"named beside others",
       [](const auto& root) {
         // The error does not undo the rest of the request: notes/n.md is staged all the same, as
         // the expected status shows.
         return stage(root, {"notes", "inner"});
       },
       named, "A  notes/n.md\n?? a.md\n?? inner/\n"},
  };
  Repo source("inner-source");
  source.write("x.md", "x\n");
  source.commit("inner");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo("nested");
    repo.write("a.md", "a\n");
    repo.write("notes/n.md", "n\n");
    ASSERT_EQ(
        testing::run_in(repo.root(), "git clone -q '" + source.root().string() + "' inner").status,
        0);
    auto result = c.run(repo.root());
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result) << result.error().message;
    }
    EXPECT_EQ(porcelain(repo), c.porcelain);
    EXPECT_TRUE(repo.fsck_clean());
  }
}

TEST(GitStagingTest, UnstageOfAConflictMissingFromHead) {
  const auto prepare = [](const Repo& repo) {
    testing::merge_with_conflict(repo, "c.md");
    // --cached takes a.md out of the index and leaves the file, so the same call has to put one
    // entry back from HEAD while it clears the conflict on the other path.
    repo.git("rm -q --cached a.md");
  };
  Repo ours("unstage-conflict"), twin("unstage-conflict-twin");
  prepare(ours);
  prepare(twin);
  // Guards the setup: without unmerged entries for c.md the comparison with git would prove
  // nothing about conflicts.
  ASSERT_FALSE(ours.git("ls-files -u c.md").empty());

  auto result = unstage(ours.root(), {"c.md", "a.md"});
  ASSERT_TRUE(result) << result.error().message;
  twin.git("reset -q -- c.md a.md");
  // ls-files -s shows mode, blob id and stage of the entries, so a leftover conflict stage or a
  // wrong blob would show here even where the short status looks the same.
  EXPECT_EQ(ours.git("ls-files -s"), twin.git("ls-files -s"));
  EXPECT_EQ(porcelain(ours), porcelain(twin));
  EXPECT_EQ(result->conflict_count, 0u);
  EXPECT_TRUE(ours.fsck_clean());
}

TEST(GitIgnoreTest, PatternsWithControlCharactersAreRefused) {
  Repo repo("append-control");
  repo.write(".gitignore", "build/\n");
  const GitError control =
      GitError::plain("An ignore pattern cannot hold a line break or another control character.");
  const struct {
    // A std::string with an explicit length, since a plain C string would end at the NUL:
    // "nul\0tail" is 3 + 1 + 4 = 8 bytes. That case fails the path check and gets its message,
    // while the other control characters get the pattern message.
    std::string pattern;
    GitError error;
  } cases[] = {
      {"a\nb", control},
      {"tmp\r", control},
      {"x\x01y", control},
      {"del\x7f", control},
      {std::string("nul\0tail", 8),
       GitError::plain(std::string("Git cannot use the path \u2018nul") + std::string("\0tail", 5) +
                       "\u2019 outside this vault.")},
  };
  for (const auto& c : cases) {
    // The acceptable "fine" comes first, so the unchanged file after the loop shows that the
    // patterns are checked before any of them is written.
    auto refused = append_to_gitignore(repo.root(), {"fine", c.pattern});
    ASSERT_FALSE(refused) << c.pattern;
    EXPECT_EQ(refused.error(), c.error);
  }
  EXPECT_EQ(testing::read_file(repo.root() / ".gitignore"), "build/\n");
  // A tab is the control character that is let through: it can be part of a file name and does not
  // break the line.
  ASSERT_TRUE(append_to_gitignore(repo.root(), {"tab\tin name"}));
  EXPECT_EQ(testing::read_file(repo.root() / ".gitignore"), "build/\ntab\tin name\n");
}

}  // namespace
}  // namespace tarnwick::git::staging
