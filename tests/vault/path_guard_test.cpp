// The path guard's whole table of cases on a real tree with symbolic links.
#include <gtest/gtest.h>

#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/path_guard.h"

namespace tarnwick::vault {
namespace {

using fs::FsError;
using Kind = FsError::Kind;

// The vault and `outside` are siblings in one temporary tree, so a link can leave the vault and
// still have a real target. `link` takes the place of the link first and its target second.
class PathGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tree_.folder("vault");
    tree_.write("vault/notes/a.md", "a");
    tree_.folder("vault/other");
    tree_.folder("outside");
    tree_.write("outside/secret.md", "s");
    tree_.link("vault/out", tree_ / "outside");
    tree_.link("vault/inner", root_ / "other");
    tree_.link("vault/secret-link.md", tree_ / "outside/secret.md");
    // This target would lie inside the vault and the next one outside it, but neither exists. Both
    // are refused as broken links, so a missing target is reported as such wherever it points.
    tree_.link("vault/dangling.md", root_ / "missing.md");
    tree_.link("vault/dangling-dir", tree_ / "nowhere");
    // A link to itself has no end to resolve to, and it is expected to count as broken.
    tree_.link("vault/loop", root_ / "loop");
  }
  testing::TempDir tree_;
  std::filesystem::path root_;
};

TEST_F(PathGuard, AcceptsPathsInsideTheVault) {
  struct Case {
    const char* relative;
    const char* expected;
  };
  const Case cases[] = {
      {"notes/a.md", "notes/a.md"},
      {"notes//a.md", "notes/a.md"},
      {"./notes/a.md", "notes/a.md"},
      {"notes/a.md/", "notes/a.md"},
      {"notes/new/b.md", "notes/new/b.md"},  // need not exist
      {"...", "..."},
      {"a..b", "a..b"},
      {"inner/x.md", "inner/x.md"},  // a link to another folder of the vault is kept
      {".tarnwick/meta.json", ".tarnwick/meta.json"},
  };
  // The result is the root joined with the tidied path, not the target of a link: "inner/x.md"
  // stays as it is and does not become "other/x.md". The trailing slash case matters because path
  // equality treats "notes/a.md/" and "notes/a.md" as different.
  for (const auto& c : cases) {
    auto resolved = resolve_in_vault(root_, c.relative);
    ASSERT_TRUE(resolved) << c.relative << ": " << resolved.error().display();
    EXPECT_EQ(*resolved, root_ / c.expected) << c.relative;
  }
}

TEST_F(PathGuard, RefusesWithTheFirstFailingRule) {
  struct Case {
    // A std::string, not a C string as in the test above, so that the cases with an embedded NUL
    // keep their full length.
    std::string relative;
    Kind kind;
    std::string detail;
  };
  // Several inputs break two rules, which fixes the order. "/" followed by NUL is also absolute,
  // but the NUL is reported. Parts are judged from left to right: "../a\\b" fails on its ".."
  // first, while "a\\b/../c" fails on its backslash first. "//.//" is refused as absolute before
  // it could count as the root.
  const Case cases[] = {
      {"", Kind::invalid_path, "path is empty"},
      {std::string("a\0b", 3), Kind::invalid_path, "path contains a NUL byte"},
      {std::string("/\0", 2), Kind::invalid_path, "path contains a NUL byte"},
      {"/etc/passwd", Kind::invalid_path, "/etc/passwd is not relative"},
      {"notes/../a.md", Kind::invalid_path, "notes/../a.md would escape the vault root"},
      {"..", Kind::invalid_path, ".. would escape the vault root"},
      {"a\\b.md", Kind::invalid_path, "use '/' as the separator"},
      {"../a\\b", Kind::invalid_path, "../a\\b would escape the vault root"},
      {"a\\b/../c", Kind::invalid_path, "use '/' as the separator"},
      {".", Kind::invalid_path, ". resolves to the vault root"},
      {"./", Kind::invalid_path, "./ resolves to the vault root"},
      {"//.//", Kind::invalid_path, "//.// is not relative"},
      {"out/new.md", Kind::invalid_path, "path resolves outside the vault root"},
      {"out", Kind::invalid_path, "path resolves outside the vault root"},
      {"secret-link.md", Kind::invalid_path, "path resolves outside the vault root"},
      {"dangling.md", Kind::invalid_path, "path leads through a broken symbolic link"},
      {"dangling-dir/new.md", Kind::invalid_path, "path leads through a broken symbolic link"},
      {"loop/x.md", Kind::invalid_path, "path leads through a broken symbolic link"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_in_vault(root_, c.relative);
    ASSERT_FALSE(resolved) << c.relative;
    EXPECT_EQ(resolved.error(), FsError(c.kind, c.detail)) << c.relative;
  }
}

TEST_F(PathGuard, ARootThatWentAwayIsUnavailable) {
  // This folder was not created. The error carries the root's path and is a different one from the
  // errors for a bad relative path.
  const auto gone = tree_ / "gone";
  auto resolved = resolve_in_vault(gone, "a.md");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), FsError::vault_unavailable(gone.string()));
}

TEST_F(PathGuard, ARootReachedThroughALinkComparesByItsTarget) {
  // The check follows the alias to the real vault, or each path would seem to lie outside it. The
  // answer still starts with the alias as the caller gave it, and a link that leaves the vault is
  // refused through the alias as well.
  const auto alias = tree_.link("alias", root_);
  auto resolved = resolve_in_vault(alias, "notes/a.md");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, alias / "notes/a.md");
  EXPECT_FALSE(resolve_in_vault(alias, "out/x.md"));
}

}  // namespace
}  // namespace tarnwick::vault
