// GitError's kinds and JSON form, the path check, opening repositories, HEAD
// and the committer identity.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "git_fixture.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git {
namespace {

using testing::Repo;

TEST(GitErrorTest, KindFollowsLibgit2CodeAndClass) {
  struct Case {
    int code;
    int error_class;
    std::optional<std::string_view> kind;
  };
  const Case cases[] = {
      {GIT_ENOTFOUND, GIT_ERROR_REFERENCE, "badRevision"},
      {GIT_ENOTFOUND, GIT_ERROR_REPOSITORY, "notARepository"},
      {GIT_ENOTFOUND, GIT_ERROR_ODB, std::nullopt},
      {GIT_ENOTFOUND, GIT_ERROR_OBJECT, std::nullopt},
      {GIT_ENOTFOUND, GIT_ERROR_NET, "remoteConnectionError"},
      {GIT_ENOTFOUND, GIT_ERROR_SSH, "authenticationFailed"},
      {GIT_EEXISTS, GIT_ERROR_REFERENCE, "branchAlreadyExists"},
      {GIT_EEXISTS, GIT_ERROR_TAG, "tagAlreadyExists"},
      {GIT_EEXISTS, GIT_ERROR_CONFIG, std::nullopt},
      {GIT_EUNBORNBRANCH, GIT_ERROR_NONE, "noCommitsYet"},
      {GIT_EUNMERGED, GIT_ERROR_INDEX, "unmergedChanges"},
      {GIT_ENONFASTFORWARD, GIT_ERROR_NET, "pushRejected"},
      {GIT_EINVALIDSPEC, GIT_ERROR_INVALID, "badRevision"},
      {GIT_ECONFLICT, GIT_ERROR_CHECKOUT, "mergeConflict"},
      {GIT_ELOCKED, GIT_ERROR_INDEX, "repositoryIsLocked"},
      {GIT_EAUTH, GIT_ERROR_NET, "authenticationFailed"},
      {GIT_ECERTIFICATE, GIT_ERROR_NONE, "authenticationFailed"},
      {GIT_EDIRECTORY, GIT_ERROR_OS, "permissionDenied"},
      {GIT_EOWNER, GIT_ERROR_CONFIG, "unsafeRepositoryOwnership"},
      {GIT_EMERGECONFLICT, GIT_ERROR_MERGE, std::nullopt},
      {GIT_ERROR, GIT_ERROR_NET, "remoteConnectionError"},
      {GIT_EAMBIGUOUS, GIT_ERROR_SSH, "authenticationFailed"},
      {GIT_EAPPLYFAIL, GIT_ERROR_PATCH, std::nullopt},
      {GIT_ERROR, 35, std::nullopt},
      {-77, GIT_ERROR_NET, "remoteConnectionError"},
      {-77, 99, std::nullopt},
  };
  for (const auto& c : cases) {
    auto kind = kind_for_libgit2(c.code, c.error_class);
    std::optional<std::string_view> name;
    if (kind)
      name = kind_name(*kind);
    EXPECT_EQ(name, c.kind) << c.code << " class " << c.error_class;
  }
}

TEST(GitErrorTest, JsonFormAndConversions) {
  EXPECT_EQ(json::dump(GitError::plain("No.").to_json()), R"({"code":null,"message":"No."})");
  EXPECT_EQ(json::dump(GitError::of_kind(GitErrorKind::no_stash_found, "x").to_json()),
            R"({"code":"noStashFound","message":"x"})");

  GitError denied = GitError::from_io(std::error_code(EACCES, std::system_category()));
  EXPECT_EQ(denied.code, GitErrorKind::permission_denied);
  EXPECT_EQ(denied.message, "Permission denied (os error 13)");
  EXPECT_EQ(GitError::from_io(std::error_code(ENOSPC, std::system_category())).code, std::nullopt);

  GitError unknown = GitError::from_fs(fs::FsError::vault_unavailable("abc"));
  EXPECT_EQ(unknown, GitError::plain("vault unavailable: abc"));
}

TEST(GitErrorTest, RealLibgit2FailureKeepsItsMessage) {
  Repo repo("bad-revision");
  repo.write("a.md", "a");
  repo.commit("first");
  auto repository = open_repository(repo.root());
  ASSERT_TRUE(repository);
  git_object* object = nullptr;
  int code = git_revparse_single(&object, repository->get(), "no-such-branch");
  ASSERT_LT(code, 0);
  GitError error = GitError::from_libgit2(code);
  EXPECT_EQ(error.code, GitErrorKind::bad_revision);
  EXPECT_NE(error.message.find("no-such-branch"), std::string::npos) << error.message;
}

TEST(GitPathTest, ValidatePathRefusesEscapesOnly) {
  const std::string refused[] = {"", "/x", "..", "../x", "a/../b", "a/..", std::string("a\0b", 3)};
  for (const auto& path : refused) {
    auto checked = validate_path(path);
    ASSERT_FALSE(checked) << path;
    EXPECT_EQ(checked.error(), GitError::plain("Git cannot use the path \u2018" + path +
                                               "\u2019 outside this vault."));
  }
  for (const char* path : {"..a", "...", "a/./b", "a//b", "a\\b", "dir/", "./x", "a/..b"})
    EXPECT_TRUE(validate_path(path)) << path;
}

TEST(GitPathTest, AbsoluteDropsEmptyAndDotComponents) {
  const std::filesystem::path root = "/vaults/notes";
  EXPECT_EQ(absolute(root, "notes/./a.md").value(), root / "notes" / "a.md");
  EXPECT_EQ(absolute(root, "notes//a.md").value(), root / "notes" / "a.md");
  EXPECT_EQ(absolute(root, "a.md/").value(), root / "a.md");
  EXPECT_FALSE(absolute(root, "x/../../etc"));
}

TEST(GitOpenTest, FolderWithoutRepositoryIsNotARepository) {
  auto folder = testing::fresh_folder("plain");
  auto opened = open_repository(folder);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, GitErrorKind::not_a_repository);
  EXPECT_FALSE(opened.error().message.empty());

  // No search upwards: a folder inside a repository is not one.
  Repo repo("outer");
  std::filesystem::create_directories(repo.root() / "inner");
  EXPECT_FALSE(open_repository(repo.root() / "inner"));
  EXPECT_TRUE(open_repository(repo.root()));
}

TEST(GitOpenTest, RepositoryOfAnotherUserIsUnsafe) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to hand a repository to another user";
  Repo repo("foreign");
  ASSERT_EQ(testing::run_in(repo.root(), "chown -R 65534:65534 .").status, 0);
  auto opened = open_repository(repo.root());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, GitErrorKind::unsafe_repository_ownership);
}

TEST(GitOpenTest, HeadCommitAndSignature) {
  Repo repo("head");
  auto repository = open_repository(repo.root());
  ASSERT_TRUE(repository);
  EXPECT_FALSE(head_commit(repository->get()));
  auto identity = signature(repository->get());
  ASSERT_TRUE(identity);
  EXPECT_STREQ((*identity)->name, "Ada Lovelace");

  repo.write("a.md", "a");
  std::string id = repo.commit("first");
  auto head = head_commit(repository->get());
  ASSERT_TRUE(head);
  char text[GIT_OID_HEXSZ + 1];
  EXPECT_EQ(std::string(git_oid_tostr(text, sizeof text, git_commit_id(head->get()))), id);

  Repo anonymous("anonymous", /*with_identity=*/false);
  auto bare = open_repository(anonymous.root());
  ASSERT_TRUE(bare);
  auto missing = signature(bare->get());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, GitErrorKind::missing_commit_identity);
}

}  // namespace
}  // namespace tarnwick::git
