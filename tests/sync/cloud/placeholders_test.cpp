// Placeholder counting in a temporary vault: found beside the note, at most
// five examples in the order given, and nothing examined that the path guard
// refuses or that lies outside the vault.
#include <gtest/gtest.h>

#include "tarnwick/sync/cloud/environment.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::sync::environment {
namespace {

using testing::TempDir;

class Placeholders : public ::testing::Test {
 protected:
  PlaceholderReport report(std::vector<std::string> paths) {
    return placeholder_report(root, paths);
  }

  TempDir dir;
  std::filesystem::path root = dir.folder("vault");
};

TEST_F(Placeholders, ANoteCountsWhenItsPlaceholderIsBesideIt) {
  dir.write("vault/notes/.a.md.icloud", "");
  dir.write("vault/notes/b.md", "downloaded");
  const PlaceholderReport expected{3, 1, {"notes/a.md"}};
  EXPECT_EQ(report({"notes/a.md", "notes/b.md", "notes/c.md"}), expected);
  EXPECT_EQ(report({"notes/a.md"}).to_json().dump(),
            R"({"checked":1,"placeholders":1,"examples":["notes/a.md"]})");
  EXPECT_EQ(report({}).to_json().dump(), R"({"checked":0,"placeholders":0,"examples":[]})");
}

TEST_F(Placeholders, SevenAreCountedAndTheFirstFiveListedAsGiven) {
  std::vector<std::string> paths;
  for (const char* name : {"g", "b", "f", "a", "e", "c", "d"}) {
    paths.push_back(std::string("n/") + name + ".md");
    dir.write(std::string("vault/n/.") + name + ".md.icloud", "");
  }
  paths[2] = "n//./f.md";  // another spelling of the same path, listed as given
  const PlaceholderReport expected{7, 7, {"n/g.md", "n/b.md", "n//./f.md", "n/a.md", "n/e.md"}};
  EXPECT_EQ(report(paths), expected);
}

TEST_F(Placeholders, PathsThatAreNotExaminedCountOnlyAsChecked) {
  const auto outside = dir.folder("outside");
  dir.write("outside/.a.md.icloud", "");
  dir.write(".vault.icloud", "");  // beside the vault root itself
  dir.write("vault/.a.md.icloud", "");
  dir.write("vault/..a.md.icloud.icloud", "");
  dir.write("vault/.icloud", "");
  dir.write("vault/..icloud.icloud", "");
  dir.link("vault/out", outside);
  dir.link("vault/.b.md.icloud", outside / ".a.md.icloud");
  const std::vector<std::string> paths = {
      "",
      ".",
      "./",
      ".a.md.icloud",  // a placeholder itself
      ".icloud",
      outside.string() + "/a.md",  // absolute
      "../outside/a.md",
      "notes/../a.md",
      "out/a.md",  // a link out of the vault
      "b.md",      // its placeholder is a link out of the vault
      "a\\b.md",
      std::string("a\0b.md", 6),
  };
  const PlaceholderReport expected{paths.size(), 0, {}};
  EXPECT_EQ(report(paths), expected);
}

TEST_F(Placeholders, LinksInsideTheVaultAreFollowed) {
  dir.write("vault/real/.a.md.icloud", "");
  dir.link("vault/alias", root / "real");
  dir.write("vault/target", "");
  dir.link("vault/.b.md.icloud", root / "target");
  const PlaceholderReport expected{2, 2, {"alias/a.md", "b.md"}};
  EXPECT_EQ(report({"alias/a.md", "b.md"}), expected);
}

}  // namespace
}  // namespace tarnwick::sync::environment
