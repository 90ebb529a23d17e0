// The commit log, file history, blame and base branch on repositories made
// with the git CLI, read back against git log and git blame.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "git_fixture.h"
#include "tarnwick/git/history.h"

namespace tarnwick::git {
namespace {

using history::BlameLine;
using history::CommitSummary;
using testing::Repo;

// Tests the log, file history, blame and base branch functions on small repositories, taking the
// expected values from git's own output where it can be compared. The helpers bring both sides to
// the same form: lines_of, ids_of and id_and_parents for logs, porcelain_blame and ours for blame.
// log_of unwraps a result and reports its error, so most log tests can use a plain vector.
// fast_commits makes the long history that the paging test needs.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The format '%H %P' leaves a trailing space after a commit without parents; removing it lets
    // the line equal the bare id from id_and_parents.
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    if (!line.empty())
      lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ids_of(const std::vector<CommitSummary>& log) {
  std::vector<std::string> ids;
  for (const auto& summary : log)
    ids.push_back(summary.id);
  return ids;
}

// "id parent parent..." per commit, as git log --format='%H %P' prints it.
std::vector<std::string> id_and_parents(const std::vector<CommitSummary>& log) {
  std::vector<std::string> out;
  for (const auto& summary : log) {
    std::string line = summary.id;
    for (const auto& parent : summary.parent_ids)
      line += " " + parent;
    out.push_back(line);
  }
  return out;
}

std::vector<CommitSummary> log_of(const Repo& repo, std::uint64_t limit = 1000,
                                  std::uint64_t skip = 0,
                                  const std::optional<std::vector<std::string>>& refs = {}) {
  auto log = history::history(repo.root(), limit, skip, refs);
  EXPECT_TRUE(log) << (log ? "" : log.error().message);
  // A failed call has been reported by now; the empty list lets the test run on, so callers that
  // use front() must be sure of commits.
  return log ? *log : std::vector<CommitSummary>{};
}

// Commits `count` changes of "n.md" on the current branch in one fast-import.
void fast_commits(const Repo& repo, int count) {
  // With this feature fast-import insists on the closing "done", so a script cut short fails
  // instead of importing a part.
  std::string script = "feature done\n";
  for (int i = 0; i < count; ++i) {
    const std::string data = std::to_string(i) + "\n";
    // Commit times rise by one second from 1000, so newer commits also have later dates. "data 2"
    // is the byte length of the message "c\n". No parent is named, so each commit builds on the
    // previous one of the branch.
    script += "commit refs/heads/main\ncommitter A <a@example.org> " + std::to_string(1000 + i) +
              " +0000\ndata 2\nc\n";
    // The length must count the newline too: for i = 12 the data is "12\n" and the size 3.
    script += "M 100644 inline n.md\ndata " + std::to_string(data.size()) + "\n" + data + "\n";
  }
  script += "done\n";
  testing::write_file(repo.root(), "import.txt", script);
  repo.git("fast-import --quiet < import.txt");
  // Removed so that the script does not stay behind as an untracked file.
  std::filesystem::remove(repo.root() / "import.txt");
}

TEST(History, RepositoryWithoutCommitsAnswersEmptyLists) {
  Repo repo("history-empty");
  repo.write("a.md", "a\n");
  // A branch without commits is an ordinary state: all three functions succeed with an empty list
  // even though a.md exists in the folder.
  EXPECT_TRUE(log_of(repo).empty());
  auto file_log = history::file_history(repo.root(), "a.md", 10);
  ASSERT_TRUE(file_log);
  EXPECT_TRUE(file_log->empty());
  auto lines = history::blame(repo.root(), "a.md");
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
}

TEST(History, LinearLogMatchesGitLogAndSummariesCarryEachField) {
  Repo repo("history-linear");
  for (int i = 0; i < 4; ++i) {
    repo.write("a.md", std::to_string(i) + "\n");
    repo.commit("change " + std::to_string(i));
  }
  repo.write("a.md", "last\n");
  repo.git("add -A");
  // Each -m becomes a paragraph. The trailing newlines must not reach the body, while the blank
  // line between the paragraphs must stay.
  repo.git("commit -q -m 'Subject line' -m 'Body first line.' -m 'Second paragraph.\n\n\n'");
  const auto log = log_of(repo);
  // On a history without branches topological order allows one sequence only, so the two lists can
  // be compared in order.
  EXPECT_EQ(id_and_parents(log), lines_of(repo.git("log --topo-order --format='%H %P'")));

  const CommitSummary& top = log.front();
  EXPECT_EQ(top.short_id, lines_of(repo.git("rev-parse --short HEAD")).front());
  EXPECT_EQ(top.author_name, "Ada Lovelace");
  EXPECT_EQ(top.author_email, "ada@example.org");
  // git prints seconds and authored_at holds milliseconds.
  EXPECT_EQ(top.authored_at, std::stoll(repo.git("log -1 --format=%at")) * 1000);
  EXPECT_EQ(top.subject, "Subject line");
  EXPECT_EQ(top.body, "Body first line.\n\nSecond paragraph.");
  // The last entry is the root commit, "change 0", which has a subject only.
  EXPECT_EQ(log.back().body, "");
  EXPECT_TRUE(log.back().parent_ids.empty());

  const auto json = top.to_json();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items())
    keys.push_back(key);
  // The order of the keys is checked along with their names.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "shortId", "parentIds", "authorName", "authorEmail",
                                      "authoredAt", "subject", "body", "decorations"}));
}

TEST(History, MergedBranchesAreWalkedTopologically) {
  Repo repo("history-merge");
  repo.write("a.md", "a\n");
  repo.commit("base");
  repo.git("checkout -q -b side");
  repo.write("s.md", "s\n");
  repo.commit("side one");
  repo.write("s.md", "s2\n");
  repo.commit("side two");
  repo.git("checkout -q main");
  repo.write("m.md", "m\n");
  repo.commit("main one");
  repo.git("merge -q --no-ff side -m merge");
  const auto log = log_of(repo);
  const auto expected = lines_of(repo.git("log --topo-order --format='%H %P'"));
  const auto got = id_and_parents(log);
  // Compared as sets because topological order leaves open how the commits of main and side are
  // interleaved; the order is checked separately below.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            std::set<std::string>(expected.begin(), expected.end()));
  // Every commit comes before its parents.
  std::map<std::string, std::size_t> place;
  for (std::size_t i = 0; i < log.size(); ++i)
    place[log[i].id] = i;
  // Checks each parent link on its own: the merge must come before both its parents, and base
  // after everything. A parent absent from the log would get place 0 from operator[], which also
  // fails the comparison.
  for (const auto& summary : log)
    for (const auto& parent : summary.parent_ids)
      EXPECT_LT(place[summary.id], place[parent]);
}

TEST(History, LimitSkipAndRefsChooseThePage) {
  Repo repo("history-paging");
  // Five more than the 1000 commits a single call returns at most, so that the cap can be seen.
  fast_commits(repo, 1005);
  // fast-import moves the branch but leaves index and working tree alone; the reset brings them up
  // to the new tip.
  repo.git("reset -q --hard main");
  // Of 1005 commits, the one 1000 steps behind the tip is the fifth, so side reaches exactly five.
  repo.git("branch side main~1000");
  repo.git("tag only-tag main~3");
  const std::string head = lines_of(repo.git("rev-parse HEAD")).front();
  const std::string side = lines_of(repo.git("rev-parse side")).front();

  struct Case {
    std::uint64_t limit;
    std::uint64_t skip;
    std::optional<std::vector<std::string>> refs;
    std::size_t count;
    std::string first;  // empty: not checked
  };
  // A limit of 0 gives one commit and 5000 is cut to 1000. Skipping 1004 of 1005 leaves one,
  // skipping all or more leaves none. An empty ref list, a short name such as "side" and an
  // unknown ref select nothing. In the last row side lies within HEAD's history, so plenty remain
  // after the skip to fill the limit of 10.
  const Case cases[] = {
      {0, 0, std::nullopt, 1, head},
      {5000, 0, std::nullopt, 1000, head},
      {3, 1004, std::nullopt, 1, ""},
      {3, 1005, std::nullopt, 0, ""},
      {3, 5000, std::nullopt, 0, ""},
      {10, 0, std::vector<std::string>{}, 0, ""},
      {10, 0, std::vector<std::string>{"HEAD"}, 10, head},
      {10, 0, std::vector<std::string>{"refs/heads/side"}, 5, side},
      {10, 0, std::vector<std::string>{"side", "refs/heads/nothing"}, 0, ""},
      {10, 2, std::vector<std::string>{"refs/heads/side", "HEAD"}, 10, ""},
  };
  for (const auto& c : cases) {
    const auto log = log_of(repo, c.limit, c.skip, c.refs);
    EXPECT_EQ(log.size(), c.count) << c.limit << " " << c.skip;
    // The empty check keeps front() from being called on an empty log when the count above has
    // already failed.
    if (!c.first.empty() && !log.empty()) {
      EXPECT_EQ(log.front().id, c.first);
    }
  }
  // Pages join up: skip by what the caller already holds.
  const auto all = ids_of(log_of(repo, 20));
  // Seven commits, then thirteen after skipping seven, must equal the first twenty with no gap and
  // no repeat.
  auto joined = ids_of(log_of(repo, 7));
  for (const auto& id : ids_of(log_of(repo, 13, 7)))
    joined.push_back(id);
  EXPECT_EQ(joined, all);
}

TEST(History, DecorationsAreOrderedAndTheStashIsNeverWalked) {
  Repo repo("history-decorations");
  repo.write("a.md", "a\n");
  const std::string first = repo.commit("first");
  repo.write("a.md", "b\n");
  const std::string tip = repo.commit("second");
  // The remote is never contacted; its branches are made directly with update-ref, so the address
  // need not exist.
  repo.git("remote add origin /nonexistent");
  repo.git("update-ref refs/remotes/origin/main HEAD");
  // The remote's HEAD also leads to the tip but must not appear among the labels; the same holds
  // for the notes ref below.
  repo.git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
  repo.git("tag release-1");
  // An annotated tag is an object of its own; its label has to land on the commit it points to,
  // here the first one.
  repo.git("tag -a annotated-0 -m note HEAD~1");
  repo.git("update-ref refs/notes/commits HEAD");
  // A commit reachable only from a tag is in the log; stash commits are not.
  repo.git("checkout -q -b gone");
  repo.write("t.md", "t\n");
  const std::string tagged = repo.commit("tagged only");
  repo.git("tag keep");
  repo.git("checkout -q main");
  // -D because the branch is not merged. From here on the tag alone keeps its commit reachable.
  repo.git("branch -q -D gone");
  repo.write("a.md", "dirty\n");
  repo.git("stash -q");

  auto log = log_of(repo);
  std::map<std::string, std::vector<std::string>> labels;
  for (const auto& summary : log)
    labels[summary.id] = summary.decorations;
  EXPECT_EQ(labels[tip], (std::vector<std::string>{"main", "origin/main", "tag: release-1"}));
  EXPECT_EQ(labels[first], (std::vector<std::string>{"tag: annotated-0"}));
  EXPECT_EQ(labels[tagged], (std::vector<std::string>{"tag: keep"}));
  // The three are first, second and the commit held by the tag. The commits made by the stash must
  // not add to them.
  EXPECT_EQ(log.size(), 3u);
  const std::string stash = lines_of(repo.git("rev-parse refs/stash")).front();
  for (const auto& summary : log)
    EXPECT_NE(summary.id, stash);

  // With a detached HEAD the label "HEAD" appears and comes first; on a branch, as above, it is
  // not listed.
  repo.git("checkout -q --detach main");
  log = log_of(repo);
  for (const auto& summary : log) {
    if (summary.id == tip) {
      EXPECT_EQ(summary.decorations,
                (std::vector<std::string>{"HEAD", "main", "origin/main", "tag: release-1"}));
    }
  }
}

TEST(FileHistory, FollowsARenameAndCountsAMergeByItsFirstParent) {
  Repo repo("file-history");
  repo.write("a.md", "one\ntwo\nthree\nfour\n");
  const std::string c1 = repo.commit("add a");
  repo.write("a.md", "one\ntwo\nthree\nfour\nfive\n");
  const std::string c2 = repo.commit("change a");
  repo.write("other.md", "o\n");
  repo.commit("unrelated");
  // A pure rename with no change of content, so c3 has to be found through the rename itself.
  repo.git("mv a.md b.md");
  const std::string c3 = repo.commit("rename");
  repo.git("checkout -q -b side");
  repo.write("b.md", "one\ntwo\nthree\nfour\nfive\nsix\n");
  const std::string s1 = repo.commit("side changes b");
  repo.git("checkout -q main");
  repo.write("other.md", "o2\n");
  repo.commit("main changes other");
  repo.git("merge -q --no-ff side -m merge");
  const std::string merge = lines_of(repo.git("rev-parse HEAD")).front();
  repo.write("other.md", "o3\n");
  repo.commit("after merge");

  auto log = history::file_history(repo.root(), "b.md", 100);
  ASSERT_TRUE(log) << log.error().message;
  // The merge counts because b.md gained "six" compared with main, its first parent, and s1 counts
  // as the commit that wrote it. The commits that touched only other.md are left out, and c2 and
  // c1 come from the time when the file was a.md.
  EXPECT_EQ(ids_of(*log), (std::vector<std::string>{merge, s1, c3, c2, c1}));
  // The same through "./" and a doubled separator; the limit counts matches.
  log = history::file_history(repo.root(), "./b.md", 2);
  ASSERT_TRUE(log);
  EXPECT_EQ(ids_of(*log), (std::vector<std::string>{merge, s1}));
  // A limit of 0 again gives one entry. For the old name that is the rename, the last commit to
  // touch a.md.
  log = history::file_history(repo.root(), "a.md", 0);
  ASSERT_TRUE(log);
  EXPECT_EQ(ids_of(*log), (std::vector<std::string>{c3}));

  // A path that leaves the repository is an error, not an empty history.
  auto refused = history::file_history(repo.root(), "../b.md", 10);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), GitError::plain("Git cannot use the path \u2018../b.md\u2019 outside "
                                             "this vault."));
}

TEST(FileHistory, PathsAreLiteral) {
  Repo repo("file-history-literal");
  repo.write("Meeting 1.md", "one\n");
  const std::string plain = repo.commit("plain");
  repo.write("Meeting [1].md", "bracket\n");
  const std::string bracket = repo.commit("bracket");
  // Read as a pattern, [1] would match the character 1 and bring in the commit of "Meeting 1.md".
  auto log = history::file_history(repo.root(), "Meeting [1].md", 10);
  ASSERT_TRUE(log);
  EXPECT_EQ(ids_of(*log), (std::vector<std::string>{bracket}));
  // As a pattern this would match both files. Taken literally it names no file, which gives an
  // empty list and no error.
  log = history::file_history(repo.root(), "Meeting*", 10);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->empty());
}

// git blame --porcelain as (commit, content) per line.
std::vector<std::pair<std::string, std::string>> porcelain_blame(const Repo& repo,
                                                                 const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string current;
  // The path goes between plain single quotes, so it must not contain one itself.
  std::istringstream in(repo.git("blame --porcelain -- '" + path + "'"));
  for (std::string line; std::getline(in, line);) {
    // In the porcelain format a tab marks the line's content. It is tested first, so file text
    // that looks like a commit header cannot be taken for one.
    if (!line.empty() && line.front() == '\t') {
      out.emplace_back(current, line.substr(1));
    } else if (line.size() > 41 && line[40] == ' ' &&
               line.find_first_not_of("0123456789abcdef") == 40) {
      // A header starts with 40 hex digits and a space. The id holds until the content line that
      // follows; lines such as "author ..." in between fail the test and are skipped.
      current = line.substr(0, 40);
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> ours(const std::vector<BlameLine>& lines) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& line : lines)
    out.emplace_back(line.commit_id, line.content);
  return out;
}

TEST(Blame, MatchesGitBlameWithWorkingChangesOnTop) {
  Repo repo("blame");
  repo.write("n.md", "one\ntwo\nthree\n");
  repo.commit("first");
  repo.write("n.md", "one\nTWO\nthree\nfour\n");
  const std::string second = repo.commit("second");
  // "zero" is in the working file only, so blame must put an uncommitted line ahead of the
  // committed ones.
  repo.write("n.md", "zero\none\nTWO\nthree\nfour\n");

  auto lines = history::blame(repo.root(), "n.md");
  ASSERT_TRUE(lines) << lines.error().message;
  // git gives uncommitted lines an id of 40 zeros too, so the new line can be compared like the
  // rest.
  EXPECT_EQ(ours(*lines), porcelain_blame(repo, "n.md"));
  ASSERT_EQ(lines->size(), 5u);
  // Line numbers count from 1.
  for (std::size_t i = 0; i < lines->size(); ++i)
    EXPECT_EQ((*lines)[i].line, i + 1);
  const BlameLine& added = lines->front();
  EXPECT_EQ(added.commit_id, std::string(40, '0'));
  EXPECT_EQ(added.short_id, "00000000");
  EXPECT_TRUE(added.is_uncommitted);
  EXPECT_EQ(added.author_name, "");
  EXPECT_EQ(added.authored_at, 0);
  EXPECT_EQ(added.summary, "");
  // Index 2 is "TWO", moved down one place by the new first line and last changed in the second
  // commit.
  const BlameLine& changed = (*lines)[2];
  EXPECT_EQ(changed.commit_id, second);
  EXPECT_EQ(changed.short_id, second.substr(0, 8));
  EXPECT_EQ(changed.author_name, "Ada Lovelace");
  EXPECT_EQ(changed.summary, "second");
  EXPECT_FALSE(changed.is_uncommitted);
  EXPECT_EQ(changed.authored_at, std::stoll(repo.git("log -1 --format=%at")) * 1000);

  // Deleted from the working tree: the committed lines.
  std::filesystem::remove(repo.root() / "n.md");
  lines = history::blame(repo.root(), "n.md");
  ASSERT_TRUE(lines);
  // git blame needs the file in place, so the committed version is restored after our own answer
  // was taken.
  repo.git("checkout -q -- n.md");
  EXPECT_EQ(ours(*lines), porcelain_blame(repo, "n.md"));
}

TEST(Blame, UntrackedCarriageReturnsAndLinks) {
  Repo repo("blame-edges");
  repo.write("crlf.md", "a\r\nb\r\n");
  repo.write("target.md", "not the link's text\n");
  std::filesystem::create_symlink("target.md", repo.root() / "link.md");
  repo.commit("first");
  repo.write("new.md", "untracked\n");

  // Written after the commit, new.md is unknown to git, which gives an empty list and no error.
  auto lines = history::blame(repo.root(), "new.md");
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());

  lines = history::blame(repo.root(), "crlf.md");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  // Only the newline ends a line; the carriage return remains part of the content.
  EXPECT_EQ((*lines)[0].content, "a\r");
  EXPECT_EQ((*lines)[1].content, "b\r");
  EXPECT_FALSE((*lines)[1].is_uncommitted);

  lines = history::blame(repo.root(), "link.md");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  // For a symbolic link git stores the target's path as the content, so blame shows that one line
  // and not the text of target.md.
  EXPECT_EQ((*lines)[0].content, "target.md");
  EXPECT_FALSE((*lines)[0].is_uncommitted);
}

TEST(BaseRef, TheRemoteHeadOfTheUpstreamsRemote) {
  Repo repo("base-ref");
  repo.write("a.md", "a\n");
  repo.commit("first");
  // No remote exists yet: the call succeeds and holds no value.
  auto base = history::base_ref(repo.root());
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, std::nullopt);

  repo.git("remote add origin /nonexistent");
  repo.git("update-ref refs/remotes/origin/main HEAD");
  repo.git("update-ref refs/remotes/origin/feature HEAD");
  repo.git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
  repo.git("branch -q --set-upstream-to=origin/main main");
  base = history::base_ref(repo.root());
  ASSERT_TRUE(base);
  // main follows origin/main, the very branch the remote's HEAD names, so there is no separate
  // base.
  EXPECT_EQ(*base, std::nullopt);

  repo.git("checkout -q -b feature --track origin/feature");
  base = history::base_ref(repo.root());
  ASSERT_TRUE(base);
  // feature follows origin/feature, so the branch named by origin's HEAD becomes its base.
  EXPECT_EQ(*base, std::optional<std::string>("origin/main"));

  // A second remote with a different HEAD branch shows that the upstream's remote decides, not the
  // name origin.
  repo.git("remote add upstream2 /nowhere");
  repo.git("update-ref refs/remotes/upstream2/dev HEAD");
  repo.git("update-ref refs/remotes/upstream2/x HEAD");
  repo.git("symbolic-ref refs/remotes/upstream2/HEAD refs/remotes/upstream2/dev");
  repo.git("checkout -q -b x --track upstream2/x");
  base = history::base_ref(repo.root());
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, std::optional<std::string>("upstream2/dev"));

  // Without an upstream the remote is "origin".
  repo.git("checkout -q -b loose");
  base = history::base_ref(repo.root());
  ASSERT_TRUE(base);
  EXPECT_EQ(*base, std::optional<std::string>("origin/main"));
}

TEST(History, AFolderThatIsNoRepositoryIsRefused) {
  // This folder is created but never initialized, and the test repositories lie beside it, not
  // above it.
  const auto folder = testing::fresh_folder("history-no-repo");
  auto log = history::history(folder, 10, 0, std::nullopt);
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().code, GitErrorKind::not_a_repository);
}

}  // namespace
}  // namespace tarnwick::git
