// Resets and empty commits through the command table, each beside the git CLI
// doing the same on a twin repository.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "git_fixture.h"
#include "shell_fixture.h"

namespace tarnwick::git {
namespace {

using json::Json;
using testing::Repo;

using GitResetTest = testing::GitShellTest;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Two repositories made by the same steps: ours and the CLI's twin.
std::pair<std::unique_ptr<Repo>, std::unique_ptr<Repo>> twins(
    const std::string& name, const std::function<void(const Repo&)>& make) {
  auto ours = std::make_unique<Repo>(name);
  auto twin = std::make_unique<Repo>(name + "-twin");
  make(*ours);
  make(*twin);
  return {std::move(ours), std::move(twin)};
}

void two_commits_and_local_work(const Repo& repo) {
  repo.write("a.md", "one\n");
  repo.write("b.md", "one\n");
  repo.commit("one");
  repo.write("a.md", "two\n");
  repo.write("c.md", "new in two\n");
  repo.commit("two");
  repo.write("b.md", "my edit\n");
  repo.write("loose.md", "untracked\n");
}

TEST_F(GitResetTest, SoftMixedAndHardAsOnTheTwin) {
  for (const char* mode : {"soft", "mixed", "hard"}) {
    auto [ours, twin] = twins(std::string("reset-") + mode, two_commits_and_local_work);
    std::string id = register_vault(ours->root());
    Json status = ok("git_reset", {{"vault", id}, {"reference", "HEAD~1"}, {"mode", mode}});
    twin->git(std::string("reset -q --") + mode + " HEAD~1");
    EXPECT_EQ(testing::local_work(*ours), testing::local_work(*twin)) << mode;
    EXPECT_EQ(status["headCommitId"], trimmed(ours->git("rev-parse HEAD")));
    EXPECT_EQ(testing::read_file(ours->root() / "loose.md"), "untracked\n") << mode;
    EXPECT_TRUE(ours->fsck_clean());
  }
}

TEST_F(GitResetTest, ModesAreExactAndCheckedBeforeTheVault) {
  Repo repo("reset-modes");
  two_commits_and_local_work(repo);
  std::string id = register_vault(repo.root());
  const std::string before = testing::local_work(repo) + repo.git("rev-parse HEAD");
  for (const char* mode : {"Soft", "HARD", " hard", ""}) {
    const Json refused = Json(
        {{"code", nullptr},
         {"message", std::string("\u2018") + mode + "\u2019 is not a reset mode Tarnwick knows."}});
    EXPECT_EQ(failure("git_reset", {{"vault", id}, {"reference", "HEAD~1"}, {"mode", mode}}),
              refused);
    EXPECT_EQ(failure("git_reset", {{"vault", "no-such"}, {"reference", "HEAD~1"}, {"mode", mode}}),
              refused);
  }
  EXPECT_EQ(
      failure("git_reset", {{"vault", id}, {"reference", "HEAD~9"}, {"mode", "hard"}})["code"],
      "badRevision");
  EXPECT_EQ(testing::local_work(repo) + repo.git("rev-parse HEAD"), before);
}

TEST_F(GitResetTest, EmptyCommitAfterAResetAndDuringAMerge) {
  auto [ours, twin] = twins("empty-after-reset", two_commits_and_local_work);
  std::string id = register_vault(ours->root());
  ok("git_reset", {{"vault", id}, {"reference", "HEAD~1"}, {"mode", "soft"}});
  twin->git("reset -q --soft HEAD~1");
  ok("git_commit_empty", {{"vault", id}, {"message", "  Again \n"}});
  twin->git("commit -q --allow-empty -m Again");
  const std::string last = "log -1 --format='%T %s' && git log -1 --format=%P | wc -w";
  EXPECT_EQ(ours->git(last), twin->git(last));
  EXPECT_EQ(testing::local_work(*ours), testing::local_work(*twin));

  // While a merge is stopped at its conflict, an empty commit is refused; once
  // it is resolved the commit is the merge, with both parents, as git has it.
  auto [merging, merging_twin] =
      twins("empty-in-merge", [](const Repo& repo) { testing::merge_with_conflict(repo, "a.md"); });
  std::string merge_id = register_vault(merging->root());
  EXPECT_EQ(failure("git_commit_empty", {{"vault", merge_id}, {"message", "x"}}),
            Json::parse(R"({"code":"unmergedChanges","message":"Resolve all merge conflicts )"
                        R"(before continuing."})"));
  for (const Repo* repo : {merging.get(), merging_twin.get()}) {
    repo->write("a.md", "resolved\n");
    repo->git("add a.md");
  }
  ok("git_commit_empty", {{"vault", merge_id}, {"message", "Merged"}});
  merging_twin->git("commit -q --allow-empty -m Merged");
  EXPECT_EQ(merging->git(last), merging_twin->git(last));
  EXPECT_EQ(merging->git("log -1 --format=%P | wc -w"), "2\n");
  EXPECT_EQ(merging->git("status --porcelain"), "");
  EXPECT_FALSE(std::filesystem::exists(merging->root() / ".git" / "MERGE_HEAD"));
  EXPECT_TRUE(merging->fsck_clean());
}

}  // namespace
}  // namespace tarnwick::git
