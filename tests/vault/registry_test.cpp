// The vault registry: its file's bytes, loading, registration, refusals, root
// look-up and `containing`.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::vault {
namespace {

using fs::FsError;
using testing::TempDir;

// Each `open()` reads the file anew, so a test that needs certain contents writes them first. It
// also makes the data folder, because the registry does not create a missing parent when it
// writes.
class VaultRegistryTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "data/vaults.json"; }
  std::shared_ptr<VaultRegistry> open() {
    std::filesystem::create_directories(dir_ / "data");
    return VaultRegistry::at(file(), dir_ / "home");
  }
  TempDir dir_;
};

TEST_F(VaultRegistryTest, WritesTheFilePrettyWithTwoSpaces) {
  const auto notes = dir_.folder("Notes");
  // The quotes in this name have to be escaped in the file, both in the display name and in the
  // root.
  const auto work = dir_.folder("work \"2\"");
  auto registry = open();
  auto first = registry->register_root(notes);
  ASSERT_TRUE(first) << first.error().display();
  auto second = registry->register_root(work);
  ASSERT_TRUE(second);
  // This is the form of a random (version 4) UUID in lower case: the third group starts with 4 and
  // the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      first->id,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(first->display_name, "Notes");
  EXPECT_EQ(first->location, notes.string());
  EXPECT_NE(first->id, second->id);
  // The bytes are compared exactly: vaults in the order they were registered, members in a fixed
  // order, and no newline at the end.
  const std::string expected =
      "{\n  \"vaults\": [\n    {\n      \"id\": \"" + first->id +
      "\",\n      \"display_name\": \"Notes\",\n      \"root\": \"" + notes.string() +
      "\"\n    },\n    {\n      \"id\": \"" + second->id +
      "\",\n      \"display_name\": \"work \\\"2\\\"\",\n      \"root\": \"" +
      dir_.path().string() + "/work \\\"2\\\"\"\n    }\n  ]\n}";
  EXPECT_EQ(TempDir::read(file()), expected);
  // The handle given to callers uses other member names than the file: `displayName` and
  // `location` instead of `display_name` and `root`.
  EXPECT_EQ(first->to_json().dump(), "{\"id\":\"" + first->id +
                                         "\",\"displayName\":\"Notes\",\"location\":\"" +
                                         notes.string() + "\"}");
}

TEST_F(VaultRegistryTest, TheSameFolderAgainKeepsItsIdAndDoesNotRewrite) {
  const auto notes = dir_.folder("Notes");
  auto registry = open();
  auto first = registry->register_root(notes);
  ASSERT_TRUE(first);
  // With the file deleted, any write during the loop would bring it back, so its absence at the
  // end proves that none of the four spellings caused one.
  std::filesystem::remove(file());
  for (const auto& spelling : {notes.string(), notes.string() + "/", notes.string() + "//.",
                               dir_.path().string() + "/./Notes"}) {
    auto again = registry->register_root(spelling);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id) << spelling;
  }
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(VaultRegistryTest, LoadsRecordsDropsRefusedRootsAndLaterIdsWin) {
  const auto a = dir_.folder("a"), b = dir_.folder("b");
  std::filesystem::create_directories(dir_ / "data");
  // Three records shrink to one: the root "/" is refused, and the second "one" replaces the first,
  // so "one" means folder b. The unknown members `extra` and `other` do not make the file invalid.
  const std::string text = R"({"vaults": [
    {"id": "one", "display_name": "A", "root": ")" +
                           a.string() + R"(", "extra": 1},
    {"id": "root", "display_name": "disk", "root": "/"},
    {"id": "one", "display_name": "B", "root": ")" +
                           b.string() + R"("}
  ], "other": true})";
  dir_.write("data/vaults.json", text);
  auto registry = open();
  const auto records = registry->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].display_name, "B");
  EXPECT_EQ(registry->root("one").value(), b);
  // An id whose record was dropped is answered like an unknown id, with the id itself in the
  // error.
  EXPECT_EQ(registry->root("root").error(), FsError::vault_unavailable("root"));
  EXPECT_EQ(TempDir::read(file()), text);  // loading never rewrites

  // Folder a lost its record to the later "one", so it counts as new here and forces a write. That
  // write leaves out the refused "/" record. The old file was valid, so no copy is set aside.
  ASSERT_TRUE(registry->register_root(a));
  const auto rewritten = TempDir::read(file());
  EXPECT_EQ(rewritten.find("\"/\""), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data/vaults.json.unreadable"));
}

TEST_F(VaultRegistryTest, AnInvalidFileStartsEmptyAndIsSetAsideBeforeTheFirstWrite) {
  const auto a = dir_.folder("a");
  // In order: cut off text, a record without `display_name`, a repeated member, `vaults` that is
  // not an array, an id that is a number, and a byte that is not UTF-8. One bad record is enough
  // to reject the whole file.
  const std::string bad[] = {
      "{\"vaults\": [",
      R"({"vaults": [{"id": "x", "root": "/tmp/x"}]})",
      R"({"vaults": [{"id": "x", "id": "y", "display_name": "x", "root": "/tmp/x"}]})",
      R"({"vaults": {}})",
      R"({"vaults": [{"id": 5, "display_name": "x", "root": "/tmp/x"}]})",
      "{\"vaults\": [], \"n\": \"\xff\"}",
  };
  for (const auto& text : bad) {
    // Clears the previous round's registry and its set-aside copy, so each check below sees only
    // this round's files.
    std::filesystem::remove_all(dir_ / "data");
    dir_.write("data/vaults.json", text);
    auto registry = open();
    EXPECT_TRUE(registry->records().empty()) << text;
    // Opening leaves the bad file as it was. It is set aside only when a registration is about to
    // replace it.
    EXPECT_EQ(TempDir::read(file()), text);
    ASSERT_TRUE(registry->register_root(a));
    EXPECT_EQ(TempDir::read(dir_ / "data/vaults.json.unreadable"), text);
    // A second registry reads the new file from disk, which shows that it is valid again and holds
    // just the new vault.
    EXPECT_EQ(VaultRegistry::at(file(), std::nullopt)->records().size(), 1u);
  }
}

TEST_F(VaultRegistryTest, RefusedRootsAreIoErrorsAndChangeNothing) {
  auto registry = open();
  auto refused = registry->register_root("/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), FsError::Kind::io);
  EXPECT_TRUE(refused.error().detail().starts_with("That is the whole startup disk"));
  EXPECT_TRUE(registry->records().empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(VaultRegistryTest, AFailedWriteKeepsTheVaultForThisRun) {
  const auto a = dir_.folder("a");
  // The parent folder is missing and `open()` is not used to make it, so the write fails with
  // not_found. The caller gets the error, yet the record stays in memory and its id still leads to
  // the folder.
  auto registry = VaultRegistry::at(dir_ / "missing-folder/vaults.json", std::nullopt);
  auto handle = registry->register_root(a);
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().kind(), FsError::Kind::not_found);
  ASSERT_EQ(registry->records().size(), 1u);
  EXPECT_EQ(registry->root(registry->records()[0].id).value(), a);
}

TEST_F(VaultRegistryTest, ARootThatIsNotUtf8IsRegisteredButCannotBeWritten) {
  // The byte E9 alone is "é" in Latin-1 but not valid UTF-8. Linux allows it in a file name, JSON
  // text does not, so the write fails after the vault has been added in memory. For display the
  // byte is replaced by U+FFFD, the three bytes EF BF BD.
  const auto odd = dir_.folder("caf\xe9");
  auto registry = open();
  auto handle = registry->register_root(odd);
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), FsError::io("path contains invalid UTF-8 characters"));
  ASSERT_EQ(registry->records().size(), 1u);
  EXPECT_EQ(registry->records()[0].handle().display_name, "caf\xEF\xBF\xBD");
}

TEST_F(VaultRegistryTest, RootIsUnavailableOnceTheFolderIsGone) {
  const auto a = dir_.folder("a");
  auto registry = open();
  const auto id = registry->register_root(a)->id;
  EXPECT_EQ(registry->root(id).value(), a);
  EXPECT_TRUE(registry->resolve(id));
  // The first eight characters of an id are not enough, and the error repeats the id as it was
  // asked for.
  EXPECT_EQ(registry->root(id.substr(0, 8)).error(), FsError::vault_unavailable(id.substr(0, 8)));
  std::filesystem::remove(a);
  // Something exists at the path again, but a root has to be a folder, so existence alone does not
  // do.
  dir_.write("a", "now a file");
  EXPECT_EQ(registry->root(id).error(), FsError::vault_unavailable(id));
  EXPECT_FALSE(registry->resolve(id));
  std::filesystem::remove(a);
  // The record outlives the loss of its folder, and the disk is looked at on each call, so the
  // same id works again once the folder is back.
  dir_.folder("a");
  EXPECT_TRUE(registry->root(id));
}

TEST_F(VaultRegistryTest, ContainingNamesEveryVaultAroundAPath) {
  const auto outer = dir_.folder("outer"), inner = dir_.folder("outer/inner");
  auto registry = open();
  const auto outer_id = registry->register_root(outer)->id;
  const auto inner_id = registry->register_root(inner)->id;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Both vaults around the path are named, each with the rest of the path from its own root. The
  // ".." is kept as written: below `inner` the rest is "x/../y.md", not "y.md".
  EXPECT_EQ(registry->containing(inner / "x/../y.md"),
            (Pairs{{outer_id, "inner/x/../y.md"}, {inner_id, "x/../y.md"}}));
  // A vault contains its own root, with an empty rest, while the vault further inside does not
  // contain it.
  EXPECT_EQ(registry->containing(outer), (Pairs{{outer_id, ""}}));
  // "outerx" begins with the same letters as "outer" but is another folder, so whole path parts
  // have to match, not a string prefix.
  EXPECT_EQ(registry->containing(dir_ / "outerx/a.md"), Pairs{});
  EXPECT_EQ(registry->containing("relative/a.md"), Pairs{});
}

TEST_F(VaultRegistryTest, OverlappingRegistrationsOfOneFolderMakeOneVault) {
  const auto a = dir_.folder("a");
  auto registry = open();
  // The vector has its full size before the threads start, so each thread writes to its own
  // element and nothing moves underneath it. Looking for the folder and adding it have to be one
  // step in the registry, or two threads could both find it missing and make two vaults.
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids)
    threads.emplace_back([&] { id = registry->register_root(a)->id; });
  // The ids may be read only after every thread has ended.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(registry->records().size(), 1u);
  for (const auto& id : ids)
    EXPECT_EQ(id, ids[0]);
}

TEST(VaultRootRefusal, FollowsTheRulesInOrder) {
  const std::string disk =
      "That is the whole startup disk, not a folder of notes. Choose a folder inside it, such as "
      "Documents, or one made for your notes.";
  const std::string home =
      "Your home folder holds everything on this account: the Desktop, Downloads and every app's "
      "own files. Choose a folder inside it, or make one for your notes.";
  const std::string library =
      "Library is where macOS and every app keep their own files, and none of it is notes. "
      "Choose a folder made for them instead.";
  auto system = [](std::string name) {
    return "\u201C" + name +
           "\u201D is one of the system's own folders. Choose a folder in your home folder "
           "instead.";
  };
  auto whole = [](std::string name) {
    return "\u201C" + name +
           "\u201D is a whole disk, not a folder of notes. Choose a folder on it instead.";
  };
  // The home folder is passed in, so the macOS rules can be tested on any machine without these
  // folders being there.
  const std::optional<std::filesystem::path> me = "/Users/me";
  struct Case {
    std::filesystem::path root;
    std::optional<std::string> refusal;
  };
  // An empty path counts as the disk, and a trailing slash changes nothing. For disks the depth
  // decides: "/mnt/usb" is one level below its mount folder, "/media/me/USB" and
  // "/run/media/me/USB" are two, and a folder on the disk is accepted. The folder
  // "/System/Volumes" itself is not refused, only the disk in it.
  const Case cases[] = {
      {"/", disk},
      {"", disk},
      {"/Users/me", home},
      {"/Users/me/", home},
      {"/Users/me/Library", library},
      {"/Users/me/Library/Notes", std::nullopt},
      {"/Applications", system("Applications")},
      {"/home", system("home")},
      {"/Volumes/Backup", whole("Backup")},
      {"/Volumes/Backup/Notes", std::nullopt},
      {"/System/Volumes/Data", whole("Data")},
      {"/System/Volumes", std::nullopt},
      {"/mnt/usb", whole("usb")},
      {"/media/me/USB", whole("USB")},
      {"/run/media/me/USB", whole("USB")},
      {"/run/media/me/USB/notes", std::nullopt},
      {"/home/me/notes", std::nullopt},
      {"/Users/me/Documents/..", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(root_refusal(c.root, me), c.refusal) << c.root;
  // Without a known home folder the home rule cannot apply, and no other rule refuses this path.
  EXPECT_EQ(root_refusal("/Users/me", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::vault
