// "git_clone_into": the folder name, the folder picker, the folder made and
// removed again, and the registration.
#include <gtest/gtest.h>

#include "remote_servers.h"
#include "shell_fixture.h"
#include "tarnwick/git/remote_commands.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::RemoteServers;
using testing::Repo;

// Each spelling reduces to the same name: outer blanks and a trailing slash go first, then the
// piece after the last slash or colon is taken, then the ".git" ending is dropped.
// "/srv/notes.git.git" also gives "notes", so the ending is dropped repeatedly, not just once.
TEST(CloneFolderName, TheLastPieceWithoutGit) {
  const char* const notes[] = {
      "https://example.org/team/notes.git",
      "git@example.org:team/notes.git",
      "git@example.org:notes.git",
      "https://example.org/team/notes/",
      "https://example.org/team/notes.git/",
      "ssh://git@example.org:2222/team/notes.git",
      "notes",
      "  https://example.org/notes.git \t",
      "/srv/notes.git.git",
  };
  for (const char* url : notes)
    EXPECT_EQ(commands::clone_folder_name(url), "notes") << url;
  // Here nothing usable is left: an empty piece, or "." and "..", which as folder names would
  // point at the chosen parent itself or the one above it.
  for (const char* url :
       {"https://example.org/.git", "example.org:", "https://x/a/..", "https://x/a/.", "   ", ""}) {
    EXPECT_EQ(commands::clone_folder_name(url),
              std::unexpected(GitError::plain("The URL does not name a repository.")))
        << url;
  }
}

class CloneIntoTest : public testing::GitShellTest {
 protected:
  tarnwick::testing::FakeDialogs& dialogs() { return shell_->app().fake_dialogs(); }
};

TEST_F(CloneIntoTest, CancelBadNamesAndExistingTargetsCreateNothing) {
  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "picked");
  const std::string url = RemoteServers::get().url(testing::Transport::path, bare);
  for (const char* bad : {"https://example.org/.git", "host:", " "}) {
    EXPECT_EQ(failure("git_clone_into", {{"url", bad}})["message"],
              "The URL does not name a repository.");
  }
  // A bad URL has to be refused before the picker opens, so no folder request may have been
  // recorded.
  EXPECT_TRUE(dialogs().folder_requests().empty());

  const auto parent = testing::fresh_folder("parent");
  // An empty answer stands for a cancelled picker, which the command reports as a null result and
  // not as an error.
  dialogs().answer_folder(std::nullopt);
  EXPECT_EQ(ok("git_clone_into", {{"url", url}}), nullptr);
  EXPECT_EQ(dialogs().folder_requests().size(), 1u);

  // Cutting four characters removes the ".git" ending, which gives the folder name the command
  // will derive from the URL.
  const std::string name = bare.substr(0, bare.size() - 4);
  // The target already holds a file, so comparing snapshots shows that the refusal left its
  // content alone.
  testing::write_file(parent, name + "/mine.md", "mine\n");
  const std::string before = testing::snapshot(parent);
  dialogs().answer_folder(parent);
  EXPECT_EQ(failure("git_clone_into", {{"url", url}}),
            Json({{"code", nullptr},
                  {"message", "\u2018" + name + "\u2019 already exists in that folder."}}));
  EXPECT_EQ(testing::snapshot(parent), before);
  EXPECT_TRUE(registry().records().empty());
}

TEST_F(CloneIntoTest, AFailedCloneLeavesNoFolderAndASuccessIsRegistered) {
  const auto parent = testing::fresh_folder("parent");
  dialogs().answer_folder(parent);
  // The last piece of this path is "notes", so parent / "notes" is the folder a failed clone would
  // leave behind.
  Json failed = failure("git_clone_into", {{"url", "/no/such/place/notes.git"}});
  EXPECT_FALSE(failed["message"].get<std::string>().empty());
  EXPECT_FALSE(std::filesystem::exists(parent / "notes"));

  Repo upstream("upstream");
  const std::string bare = testing::seeded_bare(upstream, "notes");
  const std::string name = bare.substr(0, bare.size() - 4);
  dialogs().answer_folder(parent);
  // The blanks around the URL must be trimmed before it reaches Git as well as for the folder
  // name.
  Json handle =
      ok("git_clone_into",
         {{"url", " " + RemoteServers::get().url(testing::Transport::file_url, bare) + " "}});
  EXPECT_EQ(handle["displayName"], name);
  EXPECT_EQ(handle["location"], (parent / name).string());
  EXPECT_EQ(registry().root(handle["id"].get<std::string>()), parent / name);
  // Both sides keep the newline that rev-parse prints, so they compare directly.
  EXPECT_EQ(testing::run_in(parent / name, "git rev-parse HEAD").output,
            upstream.git("rev-parse HEAD"));
  EXPECT_EQ(testing::run_in(parent / name, "git fsck --no-progress").status, 0);
}

}  // namespace
}  // namespace tarnwick::git
