// Stashes against the git command line: the list as `git stash list` shows
// it, ordinary stashes and stashes of staged changes alone compared with
// `git stash push` on a twin repository, and apply, pop and drop by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "git_fixture.h"
#include "tarnwick/git/stashes.h"

namespace tarnwick::git {
namespace {

using testing::Repo;

// Ten lines, so that changes to the first and the last are separate hunks.
constexpr std::string_view kTenLines = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";

// Removes the newlines at the end, so that an id can be placed in a path, a revision or a longer
// text. Newlines between lines stay, which lets callers compare output of several lines.
std::string line(const Repo& repo, const std::string& args) {
  std::string out = repo.git(args);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// A repository with a first commit of a.md ("a\n").
Repo committed(std::string_view name) {
  Repo repo(name);
  repo.write("a.md", "a\n");
  repo.commit("first");
  return repo;
}

// A commit that is the same commit in every repository made from it: fixed
// author, committer and dates.
void commit_fixed(const Repo& repo, const std::string& message) {
  // A commit's id is computed from its tree, parents, people, dates and message. Fixing the dates
  // is what lets expect_same_stash compare first parents by id across two repositories. The
  // message goes into the shell command in single quotes and so must not hold one itself.
  repo.git("add -A");
  testing::Run made =
      testing::run_in(repo.root(),
                      "GIT_AUTHOR_DATE='2024-01-02T03:04:05Z' "
                      "GIT_COMMITTER_DATE='2024-01-02T03:04:05Z' git commit -q -m '" +
                          message + "'");
  ASSERT_EQ(made.status, 0) << made.output;
}

// Two repositories with the same first commit: note.md (ten lines), old.md.
std::pair<Repo, Repo> twins(std::string_view name) {
  std::pair<Repo, Repo> pair{Repo(std::string(name) + "-ours"), Repo(std::string(name) + "-git")};
  for (const Repo* repo : {&pair.first, &pair.second}) {
    repo->write("note.md", kTenLines);
    repo->write("old.md", "old\n");
    commit_fixed(*repo, "First notes");
  }
  return pair;
}

// What must agree between a stash we made and one git made from the same
// state: the trees of the stash and of its index commit, the first parent,
// and the shape of the commits.
void expect_same_stash(const Repo& ours, const Repo& theirs) {
  // A stash is a commit whose first parent is the HEAD it was made on and whose second is a commit
  // of the index. The stash commits carry the time they were made, so their own ids may differ
  // between the twins; their trees hold content alone and must be equal.
  for (const char* revision :
       {"stash@{0}^{tree}", "stash@{0}^2^{tree}", "stash@{0}^1", "stash@{0}^2^1"}) {
    EXPECT_EQ(line(ours, std::string("rev-parse ") + revision),
              line(theirs, std::string("rev-parse ") + revision))
        << revision;
  }
  EXPECT_EQ(line(ours, "show -s --format=%s stash@{0}^2"),
            line(theirs, "show -s --format=%s stash@{0}^2"));
  // %P prints the parents' ids separated by spaces, so equal lengths mean equally many parents:
  // with 40-digit ids, two take 81 characters and three take 122. The ids themselves are not
  // compared, as they depend on the time.
  EXPECT_EQ(line(ours, "show -s --format=%P stash@{0}").size(),
            line(theirs, "show -s --format=%P stash@{0}").size());
  EXPECT_EQ(ours.git("stash list --format=%gs"), theirs.git("stash list --format=%gs"));
  EXPECT_EQ(ours.git("stash show -p --no-color stash@{0}"),
            theirs.git("stash show -p --no-color stash@{0}"));
  EXPECT_EQ(ours.git("status --porcelain=v1"), theirs.git("status --porcelain=v1"));
  EXPECT_TRUE(ours.fsck_clean());
}

TEST(StashList, EmptyThenNewestFirstAsGitListsThem) {
  Repo repo = committed("stash-list");
  auto none = stashes::stashes(repo.root());
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());

  for (const char* text : {"older", "newer"}) {
    // Each push puts a.md back to "a\n", so the next round has a fresh change to stash and the
    // second push lands on top as stash@{0}.
    repo.write("a.md", text);
    repo.git(std::string("stash push -q -m ") + text);
  }
  auto listed = stashes::stashes(repo.root());
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  // %gd is the stash's name, %gs its message and %at the author time in seconds. The loop below
  // builds the same text from our list, so order, ids, messages and times are checked in one
  // comparison.
  const std::string git_list = repo.git("stash list --format='%gd %H %gs %at'");
  std::string ours;
  for (const auto& stash : *listed) {
    ours += stash.id + " " + stash.commit_id + " " + stash.message + " " +
            std::to_string(stash.created_at / 1000) + "\n";
    // created_at counts milliseconds while git stores whole seconds, so the last three digits must
    // be zero; dividing by 1000 above loses nothing.
    EXPECT_EQ(stash.created_at % 1000, 0);
  }
  EXPECT_EQ(ours, git_list);
  EXPECT_EQ((*listed)[0].id, "stash@{0}");
  EXPECT_EQ((*listed)[0].message, "On main: newer");
  EXPECT_EQ((*listed)[1].id, "stash@{1}");

  EXPECT_EQ(stashes::stashes(testing::fresh_folder("no-repo")).error().code,
            GitErrorKind::not_a_repository);
}

TEST(StashList, StashCommitThatCannotBeReadHasNoTime) {
  Repo repo = committed("stash-lost-commit");
  repo.write("a.md", "b\n");
  repo.git("stash push -q");
  const std::string id = line(repo, "rev-parse stash@{0}");
  // A loose object lies in a folder named by the first two digits of its id, in a file named by
  // the rest. Deleting it leaves the stash's log entry pointing to a commit that is gone.
  std::filesystem::remove(repo.root() / ".git" / "objects" / id.substr(0, 2) / id.substr(2));
  auto listed = stashes::stashes(repo.root());
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  // Id and message come from the log and survive. The time is in the commit, so it falls back to
  // 0, and the listing as a whole still succeeds.
  EXPECT_EQ((*listed)[0].commit_id, id);
  EXPECT_EQ((*listed)[0].created_at, 0);
}

TEST(CreateStash, MessagesAsGitRecordsThem) {
  struct Case {
    std::optional<std::string> given;
    std::string recorded;
  };
  // A missing, an empty and a blank message all lead to the default text; any other is trimmed at
  // both ends. The "On main: " in front is the label git puts before a stash's message.
  const Case cases[] = {
      {std::nullopt, "On main: Tarnwick work in progress"},
      {"", "On main: Tarnwick work in progress"},
      {" \t\n", "On main: Tarnwick work in progress"},
      {"  Halfway through \n", "On main: Halfway through"},
  };
  for (const auto& c : cases) {
    Repo repo = committed("stash-message");
    repo.write("a.md", "changed\n");
    auto made = stashes::create_stash(repo.root(), c.given, false);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->unstaged_count, 0u);
    EXPECT_EQ(repo.git("stash list --format=%gs"), c.recorded + "\n");
    EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "a\n");
    EXPECT_TRUE(repo.fsck_clean());
  }
}

TEST(CreateStash, AgreesWithGitStashPushWithAndWithoutUntrackedFiles) {
  for (bool untracked : {false, true}) {
    auto [ours, theirs] = twins(untracked ? "stash-untracked" : "stash-plain");
    for (const Repo* repo : {&ours, &theirs}) {
      // The first line is changed and staged, the last one changed afterwards and left unstaged.
      // The index commit and the stash commit therefore need different trees, and mixing them up
      // would show in expect_same_stash.
      repo->write("note.md", "changed first line\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
      repo->git("add note.md");
      repo->write("note.md", "changed first line\n2\n3\n4\n5\n6\n7\n8\n9\nten\n");
      repo->write("loose.md", "untracked\n");
    }
    auto made = stashes::create_stash(ours.root(), "keep", untracked);
    ASSERT_TRUE(made) << made.error().message;
    theirs.git(std::string("stash push -q -m keep") + (untracked ? " --include-untracked" : ""));
    expect_same_stash(ours, theirs);
    // Without the option the untracked file must stay where it is; with it the file moves into the
    // stash.
    EXPECT_EQ(std::filesystem::exists(ours.root() / "loose.md"), !untracked);
    if (untracked) {
      // Untracked files are kept in a third parent of the stash, which exists just in this case.
      // Again the tree is compared, because the commit's id depends on its time.
      EXPECT_EQ(line(ours, "rev-parse stash@{0}^3^{tree}"),
                line(theirs, "rev-parse stash@{0}^3^{tree}"));
    }
    testing::expect_matches_git(ours, *made);
  }
}

TEST(CreateStash, Refusals) {
  Repo clean = committed("stash-nothing");
  auto nothing = stashes::create_stash(clean.root(), std::nullopt, false);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().code, std::nullopt);

  // This repository is set up without an identity, so the first commit gets one through -c, for
  // that command alone. a.md is not added, which is why --allow-empty is needed.
  Repo anonymous("stash-anonymous", false);
  anonymous.write("a.md", "a\n");
  anonymous.git("-c user.name=A -c user.email=a@x commit -q --allow-empty -m first");
  anonymous.write("a.md", "b\n");
  for (bool staged : {false, true}) {
    // a.md is untracked, so neither kind of stash has anything to take. The missing identity is
    // reported all the same, which fixes the order of the checks: identity before content.
    auto refused = staged ? stashes::create_stash_staged(anonymous.root(), std::nullopt)
                          : stashes::create_stash(anonymous.root(), std::nullopt, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, GitErrorKind::missing_commit_identity);
  }

  clean.write("a.md", "b\n");
  for (bool staged : {false, true}) {
    // With a staged change present and an identity configured, the message is the one thing left
    // to refuse, for both kinds of stash.
    clean.git("add a.md");
    // The length is given because a C string would end at the NUL: 3 + 1 + 4 = 8 bytes.
    const std::string with_nul("cut\0here", 8);
    auto refused = staged ? stashes::create_stash_staged(clean.root(), with_nul)
                          : stashes::create_stash(clean.root(), with_nul, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), GitError::plain("A stash message cannot hold a NUL character."));
  }
  // The list is still empty after the refusals, so none of them left a stash behind.
  EXPECT_EQ(clean.git("stash list"), "");
}

// Staged-only stashes of each kind of staged change, each beside unstaged
// edits in other files and in other hunks of the same file.
TEST(CreateStashStaged, AgreesWithGitStashPushStaged) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing. It runs on both twins,
    // so it must do the same on each.
    void (*stage)(const Repo&);
  };
  const Case cases[] = {
      {"modified",
       [](const Repo& repo) {
         repo.write("note.md", "staged first line\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
         repo.git("add note.md");
       }},
      {"added",
       [](const Repo& repo) {
         repo.write("new.md", "brand new\n");
         repo.git("add new.md");
       }},
      {"deleted", [](const Repo& repo) { repo.git("rm -q old.md"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ours, theirs] = twins(std::string("staged-") + c.name);
    for (const Repo* repo : {&ours, &theirs}) {
      c.stage(*repo);
      const std::string note = testing::read_file(repo->root() / "note.md");
      // Cuts off the final "10\n", three bytes, and writes "ten\n" in its place. This relies on
      // each case leaving the tenth line alone. The edit stays unstaged and far enough from line
      // one to be a hunk of its own.
      repo->write("note.md", note.substr(0, note.size() - 3) + "ten\n");
      repo->write("loose.md", "untracked\n");
    }
    auto made = stashes::create_stash_staged(ours.root(), "only staged");
    ASSERT_TRUE(made) << made.error().message;
    theirs.git("stash push -q --staged -m 'only staged'");
    expect_same_stash(ours, theirs);
    EXPECT_EQ(ours.git("stash list"), "stash@{0}: On main: only staged\n");
    EXPECT_EQ(made->staged_count, 0u);
    testing::expect_matches_git(ours, *made);
    // Each case has files that should be absent, such as old.md after the deletion or new.md once
    // its addition is stashed, so presence is compared first and the bytes just where the file
    // exists.
    for (const char* file : {"note.md", "new.md", "old.md", "loose.md"}) {
      EXPECT_EQ(std::filesystem::exists(ours.root() / file),
                std::filesystem::exists(theirs.root() / file))
          << file;
      if (std::filesystem::exists(ours.root() / file)) {
        EXPECT_EQ(testing::read_file(ours.root() / file), testing::read_file(theirs.root() / file))
            << file;
      }
    }
  }
}

TEST(CreateStashStaged, StagedLineLeavesAndComesBackWithGitStashApply) {
  Repo repo("staged-round-trip");
  repo.write("note.md", kTenLines);
  repo.commit("first");
  repo.write("note.md", "A\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
  repo.git("add note.md");
  // HEAD now ends in 10 and starts with 1, the index has A on the first line, and the file has
  // both A and B. The staged stash must take A out of index and file and leave B.
  repo.write("note.md", "A\n2\n3\n4\n5\n6\n7\n8\n9\nB\n");

  auto made = stashes::create_stash_staged(repo.root(), std::nullopt);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(testing::read_file(repo.root() / "note.md"), "1\n2\n3\n4\n5\n6\n7\n8\n9\nB\n");
  // --quiet answers through the exit code: 0 means the index equals HEAD, so no staged change is
  // left.
  EXPECT_EQ(repo.try_git("diff --cached --quiet").status, 0);
  EXPECT_EQ(repo.git("stash list"), "stash@{0}: On main: Tarnwick work in progress\n");
  EXPECT_EQ(line(repo, "log -1 --format=%s stash@{0}^2"),
            "index on main: " + line(repo, "rev-parse --short=7 HEAD") + " first");
  // `stash list` reads the log of refs/stash, so the message has to be recorded there and not just
  // in the commit.
  EXPECT_EQ(line(repo, "log -g -1 --format=%gs refs/stash"), "On main: Tarnwick work in progress");

  // git applies a stash only over a clean file: once B is committed, A comes
  // back beside it.
  repo.commit("B");
  repo.git("stash apply -q");
  EXPECT_EQ(testing::read_file(repo.root() / "note.md"), "A\n2\n3\n4\n5\n6\n7\n8\n9\nB\n");
  EXPECT_TRUE(repo.fsck_clean());
}

// Binary attachments leave and come back whole. (git 2.39's own
// `stash push --staged` refuses them: its reverse patch lacks full ids.)
TEST(CreateStashStaged, BinaryChangesToo) {
  // The lengths are spelled out because the data holds NUL bytes, which would end a C string
  // early. The two pictures are equally long and differ in their last three bytes.
  const std::string old_picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR old", 20);
  const std::string new_picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR new", 20);
  const std::string added("\0\1\2\3 attachment", 16);
  Repo repo("staged-binary");
  repo.write("picture.png", old_picture);
  repo.commit("first");
  repo.write("picture.png", new_picture);
  repo.write("attachment.bin", added);
  repo.git("add picture.png attachment.bin");

  auto made = stashes::create_stash_staged(repo.root(), "pictures");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(testing::read_file(repo.root() / "picture.png"), old_picture);
  EXPECT_FALSE(std::filesystem::exists(repo.root() / "attachment.bin"));
  EXPECT_EQ(repo.git("status --porcelain"), "");
  // The full new bytes must be in the stash commit's tree, and the added file in the index commit,
  // since git takes the staged state from there.
  EXPECT_EQ(repo.git("show stash@{0}:picture.png"), new_picture);
  EXPECT_EQ(repo.git("show stash@{0}^2:attachment.bin"), added);

  // --index restores the index as well as the files, so the picture returns as staged "M " and the
  // attachment as "A ".
  repo.git("stash apply -q --index");
  EXPECT_EQ(testing::read_file(repo.root() / "picture.png"), new_picture);
  EXPECT_EQ(testing::read_file(repo.root() / "attachment.bin"), added);
  EXPECT_EQ(repo.git("status --porcelain"), "A  attachment.bin\nM  picture.png\n");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(CreateStashStaged, DetachedHeadIsLabelledHead) {
  Repo repo = committed("staged-detached");
  // With no branch checked out there is no branch name for the label; HEAD stands in its place
  // both in the stash's message and in the subject of the index commit.
  repo.git("checkout -q --detach");
  repo.write("a.md", "b\n");
  repo.git("add a.md");
  auto made = stashes::create_stash_staged(repo.root(), "away");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(repo.git("stash list --format=%gs"), "On HEAD: away\n");
  EXPECT_EQ(line(repo, "log -1 --format=%s stash@{0}^2"),
            "index on HEAD: " + line(repo, "rev-parse --short=7 HEAD") + " first");
  EXPECT_TRUE(repo.fsck_clean());
}

// Each refusal leaves the stash list, the index and the working files as
// they were.
TEST(CreateStashStaged, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    void (*prepare)(const Repo&);
    GitError expected;
    // Set where the message comes from the underlying library. Its wording is not pinned down, so
    // the test asks for some text and ignores `expected`.
    bool library_error;
  };
  const Case cases[] = {
      {"no commits",
       [](const Repo& repo) {
         // Something is staged here, so the lack of a first commit is the one reason to refuse.
         repo.write("a.md", "a\n");
         repo.git("add a.md");
       },
       GitError::of_kind(GitErrorKind::no_commits_yet,
                         "The repository does not have any commits. Please make an initial "
                         "commit before creating a stash."),
       false},
      {"nothing staged",
       [](const Repo& repo) {
         repo.write("a.md", "a\n");
         repo.commit("first");
         // An unstaged edit and an untracked file are present, to show that neither counts as a
         // staged change.
         repo.write("a.md", "unstaged\n");
         repo.write("loose.md", "untracked\n");
       },
       GitError::plain("There are no staged changes to stash."), false},
      // The unstaged edit touches the staged line, so the staged change
      // cannot be taken out of the working file.
      {"overlapping edits",
       [](const Repo& repo) {
         repo.write("a.md", "a\n");
         repo.commit("first");
         repo.write("a.md", "staged\n");
         repo.git("add a.md");
         // Undoing the staged change means turning the line "staged" back into "a", but the
         // working file no longer has that line.
         repo.write("a.md", "staged and then edited\n");
       },
       GitError::plain(""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Repo repo(std::string("staged-refused"));
    c.prepare(repo);
    // The v2 format also prints modes and blob ids, so it catches changes that the two status
    // letters would hide.
    const std::string before = repo.git("status --porcelain=v2 --untracked-files=all");
    const std::string index_before = repo.git("ls-files -s");
    const std::string file_before = testing::read_file(repo.root() / "a.md");
    auto refused = stashes::create_stash_staged(repo.root(), std::nullopt);
    ASSERT_FALSE(refused);
    if (c.library_error)
      EXPECT_FALSE(refused.error().message.empty());
    else
      EXPECT_EQ(refused.error(), c.expected);
    EXPECT_EQ(repo.git("status --porcelain=v2 --untracked-files=all"), before);
    EXPECT_EQ(repo.git("ls-files -s"), index_before);
    EXPECT_EQ(testing::read_file(repo.root() / "a.md"), file_before);
    // --verify -q exits with 1 when the ref does not exist: a refusal must not leave a stash that
    // was recorded before the working files turned out to be unusable.
    EXPECT_EQ(repo.try_git("rev-parse -q --verify refs/stash").status, 1);
    EXPECT_TRUE(repo.fsck_clean());
  }
}

TEST(StashIdentifiers, OnlyTheExactListedNameIsAccepted) {
  Repo repo = committed("stash-names");
  for (const char* text : {"b\n", "c\n"}) {
    repo.write("a.md", text);
    repo.git("stash push -q");
  }
  const std::string newest = line(repo, "rev-parse stash@{0}");
  // Two stashes exist, so stash@{2} is the first number out of range. The rest are near misses:
  // spaces, a padded or negative number, a missing brace, an empty name, and forms git itself
  // would resolve, such as plain "stash" or the commit id.
  for (const std::string& identifier : std::vector<std::string>{
           "stash@{5}", "stash@{2}", " stash@{0}", "stash@{0} ", "stash@{00}", "stash@{-1}",
           "stash", "stash@{0", "", newest, newest.substr(0, 7)}) {
    SCOPED_TRACE(identifier);
    const GitError expected = GitError::of_kind(
        GitErrorKind::no_stash_found, "Stash \u2018" + identifier + "\u2019 does not exist.");
    EXPECT_EQ(stashes::position(repo.root(), identifier).error(), expected);
    // Asked to pop, so a name accepted by mistake would also remove a stash and show in the list
    // at the end.
    EXPECT_EQ(stashes::apply_stash(repo.root(), identifier, true).error(), expected);
    EXPECT_EQ(stashes::drop_stash(repo.root(), identifier).error(), expected);
  }
  EXPECT_EQ(stashes::position(repo.root(), "stash@{0}").value(), 0u);
  EXPECT_EQ(stashes::position(repo.root(), "stash@{1}").value(), 1u);
  EXPECT_EQ(line(repo, "stash list --format=%H"),
            newest + "\n" + line(repo, "rev-parse stash@{1}"));
}

TEST(ApplyStash, ApplyKeepsPopDropsDropRenumbers) {
  Repo repo("stash-apply");
  repo.write("a.md", "a\n");
  repo.write("b.md", "b\n");
  repo.commit("first");
  repo.write("a.md", "a stashed\n");
  repo.git("stash push -q -m older");
  repo.write("b.md", "b stashed\n");
  repo.git("stash push -q -m newer");
  // The id is noted while this stash is still stash@{1}. Names shift when a newer stash goes, so
  // the id is what identifies it later.
  const std::string older = line(repo, "rev-parse stash@{1}");

  // Applies the older stash, not the newest, to show that the name decides. With false as the last
  // argument both stay listed.
  auto applied = stashes::apply_stash(repo.root(), "stash@{1}", false);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "a stashed\n");
  EXPECT_EQ(repo.git("stash list --format=%gs"), "On main: newer\nOn main: older\n");
  testing::expect_matches_git(repo, *applied);

  // a.md is still modified from the apply above. The pop goes through because this stash changes
  // b.md alone.
  auto popped = stashes::apply_stash(repo.root(), "stash@{0}", true);
  ASSERT_TRUE(popped) << popped.error().message;
  EXPECT_EQ(testing::read_file(repo.root() / "b.md"), "b stashed\n");
  EXPECT_EQ(repo.git("stash list --format=%gs"), "On main: older\n");

  // Puts a.md and b.md back to their index state, so that the next stash holds nothing but the new
  // edit to b.md.
  repo.git("checkout -q -- .");
  repo.write("b.md", "again\n");
  repo.git("stash push -q -m newest");
  auto remaining = stashes::drop_stash(repo.root(), "stash@{0}");
  ASSERT_TRUE(remaining) << remaining.error().message;
  ASSERT_EQ(remaining->size(), 1u);
  // Dropping stash@{0} moves the older one from stash@{1} into its place. The returned list
  // already shows the new name, with the commit id unchanged.
  EXPECT_EQ((*remaining)[0].id, "stash@{0}");
  EXPECT_EQ((*remaining)[0].commit_id, older);
  EXPECT_EQ(repo.git("stash list --format=%H"), older + "\n");
  EXPECT_TRUE(repo.fsck_clean());
}

TEST(ApplyStash, PopThatConflictsKeepsTheStash) {
  Repo repo = committed("stash-conflict");
  repo.write("a.md", "stashed\n");
  repo.git("stash push -q");
  // The stash wants "stashed" on the same line, in a file with an uncommitted edit. Applying would
  // overwrite that edit, so the call must fail.
  repo.write("a.md", "local edit\n");

  auto refused = stashes::apply_stash(repo.root(), "stash@{0}", true);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().message.empty());
  // Neither side may be lost: the local edit stays in the file, and the stash stays listed because
  // dropping it must wait until the apply has succeeded.
  EXPECT_EQ(testing::read_file(repo.root() / "a.md"), "local edit\n");
  EXPECT_EQ(repo.git("stash list --format=%gd"), "stash@{0}\n");
  EXPECT_TRUE(repo.fsck_clean());
}

}  // namespace
}  // namespace tarnwick::git
