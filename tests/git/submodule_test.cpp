// Submodules against the git command line: the list beside `git submodule
// status` (initialised, never initialised, moved), and updates from a local
// bare repository, also when the submodule's folder is missing, never
// through a link and stopping at the first failure. `git fsck` after each.
#include <gtest/gtest.h>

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
using worktrees::Submodule;

// One line of `git submodule status`: its state letter, commit and path.
struct Reported {
  // The first character of the line. A blank is a real state here, so it has to be taken by
  // position: reading it with `>>` would skip it and lose the state.
  char state;
  std::string commit;
  std::string path;
};

// Runs git in the folder and splits its output by line, keeping git's order, which
// expect_matches_git relies on. A failing command is recorded as a test failure, but whatever was
// printed is still parsed.
std::vector<Reported> git_status(const std::filesystem::path& folder) {
  testing::Run status = testing::run_in(folder, "git submodule status");
  EXPECT_EQ(status.status, 0) << status.output;
  std::istringstream lines(status.output);
  std::vector<Reported> reported;
  for (std::string text; std::getline(lines, text);) {
    // Git prints the commit straight after the state letter, so dropping one character leaves
    // "commit path" for the stream. Any description in brackets after the path is left unread. A
    // path with a space would be cut at the space, so the tests use paths without one.
    std::istringstream fields(text.substr(1));
    Reported entry{text[0], "", ""};
    fields >> entry.commit >> entry.path;
    reported.push_back(entry);
  }
  return reported;
}

// A failed listing is recorded and turned into an empty list, so a caller that goes on to index
// the result should check its size first.
std::vector<Submodule> listed(const std::filesystem::path& root) {
  auto list = worktrees::submodules(root);
  EXPECT_TRUE(list) << list.error().message;
  return list.value_or(std::vector<Submodule>{});
}

// Our list says what `git submodule status` says: "-" never initialised,
// " " checked out at the recorded commit, "+" at another one.
void expect_matches_git(const std::filesystem::path& root) {
  const auto ours = listed(root);
  auto theirs = git_status(root);
  // The loop indexes both lists with the same i, so unequal sizes must stop here. ASSERT leaves
  // this helper only; the calling test carries on. Comparing position by position also requires
  // our order to be git's.
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(theirs[i].path);
    EXPECT_EQ(ours[i].path, theirs[i].path);
    EXPECT_EQ(ours[i].is_initialized, theirs[i].state != '-');
    EXPECT_EQ(ours[i].has_uncommitted_changes, theirs[i].state == '+');
    // For a moved submodule git prints the commit that is checked out, while our commit_id stays
    // the recorded one. The two differ by definition, so the checked-out commit is compared
    // through the first seven digits in described_version.
    if (theirs[i].state == '+') {
      EXPECT_EQ(ours[i].described_version, theirs[i].commit.substr(0, 7));
    } else {
      EXPECT_EQ(ours[i].commit_id, theirs[i].commit);
    }
    if (theirs[i].state == ' ')
      EXPECT_EQ(ours[i].described_version, theirs[i].commit.substr(0, 7));
    if (theirs[i].state == '-')
      EXPECT_EQ(ours[i].described_version, std::nullopt);
  }
  // Runs after both listings, so it also shows that reading the list left the repository intact.
  EXPECT_EQ(testing::run_in(root, "git fsck --strict --no-progress").status, 0);
}

// A bare repository of two commits, as a local remote.
std::filesystem::path bare_library(const std::string& name) {
  // Two commits are needed: the superproject records the newer one, and a test moves the submodule
  // back to HEAD~1.
  Repo source(name + "-source");
  source.write("lib.md", "v1\n");
  source.commit("v1");
  source.write("lib.md", "v2\n");
  source.commit("v2");
  const auto bare = testing::fresh_folder("remotes") / (name + ".git");
  EXPECT_EQ(testing::run_in(source.root(), "git clone -q --bare . '" + bare.string() + "'").status,
            0);
  return bare;
}

// A superproject with the given submodules (path → bare repository), and a
// clone of it in which none is initialised.
struct Projects {
  Repo super{"super"};
  std::filesystem::path clone;
  // Built by its initialiser before the constructor body runs, because the body registers the
  // clone in it.
  std::shared_ptr<vault::VaultRegistry> registry =
      vault::VaultRegistry::at(testing::fresh_folder("registry") / "vaults.json", std::nullopt);
  std::string clone_vault;

  explicit Projects(const std::vector<std::pair<std::string, std::filesystem::path>>& modules) {
    super.write("a.md", "a\n");
    super.commit("first");
    // Git refuses local-path remotes for submodules by default, so the protocol is allowed for
    // this one command through -c. The path is not quoted for the shell and must hold no blanks.
    for (const auto& [path, bare] : modules)
      super.git("-c protocol.file.allow=always submodule add -q '" + bare.string() + "' " + path);
    super.commit("submodules");
    clone = testing::fresh_folder("clones") / "clone";
    // A clone without --recurse-submodules leaves an empty folder for each submodule and
    // initialises none, which is the starting point the update tests need.
    EXPECT_EQ(
        testing::run_in(clone.parent_path(), "git clone -q '" + super.root().string() + "' clone")
            .status,
        0);
    clone_vault = registry->register_root(clone).value().id;
  }

  // Goes through the command layer with the vault's id instead of its folder. nullopt asks for
  // every submodule, a value for the one at that path.
  std::expected<std::vector<Submodule>, GitError> update(std::optional<std::string> path) {
    return commands::git_update_submodules(clone_vault, path, *registry);
  }
};

TEST(Submodules, InitialisedNeverInitialisedAndMovedAsGitReportsThem) {
  Projects projects({{"lib", bare_library("lib")}});
  const auto initialised = listed(projects.super.root());
  ASSERT_EQ(initialised.size(), 1u);
  // The line reads "160000 <40 digits> 0", a tab, then the path. The six-digit mode and a blank
  // take 7 characters, so the recorded commit is the 40 from offset 7.
  const std::string recorded = projects.super.git("ls-files -s lib").substr(7, 40);
  EXPECT_EQ(initialised[0].to_json(),
            json::Json::parse(R"({"path":"lib","commitId":")" + recorded +
                              R"(","describedVersion":")" + recorded.substr(0, 7) +
                              R"(","isInitialized":true,"hasUncommittedChanges":false})"));
  expect_matches_git(projects.super.root());

  const auto fresh = listed(projects.clone);
  ASSERT_EQ(fresh.size(), 1u);
  // The recorded commit is known even though nothing was cloned; only the described version needs
  // a checkout and is therefore empty.
  EXPECT_EQ(fresh[0], (Submodule{"lib", recorded, std::nullopt, false, false}));
  expect_matches_git(projects.clone);

  // Moves the submodule's HEAD from v2 to v1 while the superproject still records v2, which git
  // reports as "+".
  ASSERT_EQ(testing::run_in(projects.super.root() / "lib", "git checkout -q HEAD~1").status, 0);
  const auto moved = listed(projects.super.root());
  EXPECT_TRUE(moved[0].has_uncommitted_changes);
  expect_matches_git(projects.super.root());

  EXPECT_TRUE(listed(Repo("no-submodules").root()).empty());
}

TEST(UpdateSubmodules, EveryOneAlsoWhenItsFolderIsMissing) {
  for (bool folder_missing : {false, true}) {
    SCOPED_TRACE(folder_missing ? "folder missing" : "empty folder");
    Projects projects({{"lib", bare_library("lib")}, {"docs/other", bare_library("other")}});
    // Removing docs takes the parent of docs/other as well, so the update has to recreate two
    // levels there and one for lib.
    if (folder_missing) {
      std::filesystem::remove_all(projects.clone / "lib");
      std::filesystem::remove_all(projects.clone / "docs");
    }
    auto updated = projects.update(std::nullopt);
    ASSERT_TRUE(updated) << updated.error().message;
    ASSERT_EQ(updated->size(), 2u);
    for (const auto& submodule : *updated) {
      EXPECT_TRUE(submodule.is_initialized) << submodule.path;
      EXPECT_FALSE(submodule.has_uncommitted_changes) << submodule.path;
    }
    EXPECT_EQ(testing::read_file(projects.clone / "lib" / "lib.md"), "v2\n");
    expect_matches_git(projects.clone);
    EXPECT_EQ(testing::run_in(projects.clone / "lib", "git fsck --strict --no-progress").status, 0);
    // Empty output means the checked-out commits equal the recorded ones and the update left no
    // stray files or staged changes.
    EXPECT_EQ(testing::run_in(projects.clone, "git status --porcelain").output, "");
  }
}

TEST(UpdateSubmodules, OnlyTheNamedOne) {
  Projects projects({{"lib", bare_library("lib")}, {"docs/other", bare_library("other")}});
  // The doubled and the trailing slash must be normalised away, so this names docs/other.
  auto updated = projects.update("docs//other/");
  ASSERT_TRUE(updated) << updated.error().message;
  // Comparing the two booleans checks both directions: docs/other was initialised and lib was left
  // alone.
  for (const auto& submodule : *updated)
    EXPECT_EQ(submodule.is_initialized, submodule.path == "docs/other") << submodule.path;
  expect_matches_git(projects.clone);

  struct Case {
    std::string path;
    std::string message;
  };
  // Two kinds of refusal. A path inside the vault that is no submodule, including a mere parent
  // such as docs, is not found; one that climbs out, is absolute or is empty is rejected as a
  // path.
  const Case refusals[] = {
      {"nowhere", "There is no submodule at \u2018nowhere\u2019."},
      {"docs", "There is no submodule at \u2018docs\u2019."},
      {"../lib", "Git cannot use the path \u2018../lib\u2019 outside this vault."},
      {"/lib", "Git cannot use the path \u2018/lib\u2019 outside this vault."},
      {"", "Git cannot use the path \u2018\u2019 outside this vault."},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(projects.update(c.path).error(), GitError::plain(c.message));
  }
  // The list is in path order, so docs/other is entry 0 and lib is entry 1. None of the refused
  // calls may have initialised it.
  EXPECT_FALSE(listed(projects.clone)[1].is_initialized);
}

// A submodule folder, or a folder above it, that is a link is refused: the
// clone would land wherever it points.
TEST(UpdateSubmodules, NeverThroughALink) {
  struct Case {
    const char* name;
    std::string submodule;
    std::string linked;
  };
  const Case cases[] = {
      {"the submodule's folder", "lib", "lib"},
      {"a folder above it", "docs/lib", "docs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Projects projects({{c.submodule, bare_library("lib")}});
    const auto outside = testing::fresh_folder("outside");
    // The folder from the clone has to go first, since a link cannot be created over an existing
    // one.
    std::filesystem::remove_all(projects.clone / c.linked);
    std::filesystem::create_directory_symlink(outside, projects.clone / c.linked);
    EXPECT_EQ(projects.update(std::nullopt).error(),
              GitError::plain("Git cannot use the path \u2018" + c.submodule +
                              "\u2019 outside this vault."));
    // The error alone would not show when the refusal came; an empty target shows that nothing was
    // written through the link first.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
  }
}

TEST(UpdateSubmodules, TheFirstFailureStopsTheWalk) {
  Projects projects({{"lib", bare_library("lib")}, {"zeta", bare_library("zeta")}});
  // Changes .gitmodules in the clone's working tree only. zeta comes after lib in path order, so
  // lib is updated before the failure.
  ASSERT_EQ(testing::run_in(projects.clone,
                            "git config -f .gitmodules submodule.zeta.url "
                            "/nowhere/zeta.git")
                .status,
            0);
  auto failed = projects.update(std::nullopt);
  ASSERT_FALSE(failed);
  // libgit2 treats a plain path as a local repository only if the folder exists; otherwise it
  // finds no transport for it and gives this message.
  EXPECT_EQ(failed.error().message, "unsupported URL protocol");
  const auto after = listed(projects.clone);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].path, "lib");
  EXPECT_TRUE(after[0].is_initialized);
  // lib was finished before zeta failed, and the failure does not roll it back.
  EXPECT_EQ(after[0].described_version, after[0].commit_id->substr(0, 7));
  // libgit2 sets up the submodule's repository before it fetches, so the
  // failed one is left initialised with nothing checked out.
  EXPECT_EQ(after[1].path, "zeta");
  EXPECT_EQ(after[1].described_version, std::nullopt);
  EXPECT_EQ(testing::run_in(projects.clone, "git fsck --strict --no-progress").status, 0);
}

}  // namespace
}  // namespace tarnwick::git
