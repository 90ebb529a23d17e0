// The vault commands through the headless shell, with the folder dialog
// answered by the test.
#include <gtest/gtest.h>

#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::vault {
namespace {

using json::Json;
using testing::TempDir;

// The shell is declared after the folder, so it is destroyed first, while the folders it works in
// still exist. Dialog answers are queued through `dialogs()` before the command that opens the
// dialog is invoked.
class VaultCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::HeadlessShell::Options options;
    options.dirs.data = dir_ / "data";
    options.dirs.cache = dir_ / "cache";
    auto started = testing::HeadlessShell::start(options);
    // A fatal failure here makes gtest skip the test body, so no test goes on to use an empty
    // `shell_`.
    ASSERT_TRUE(started) << started.error();
    shell_ = std::move(*started);
  }
  testing::FakeDialogs& dialogs() { return shell_->app().fake_dialogs(); }
  TempDir dir_;
  std::unique_ptr<testing::HeadlessShell> shell_;
};

TEST_F(VaultCommands, StartUpCreatesTheDataFolder) {
  // SetUp only names the data folder in the options and does not make it, so a folder found here
  // was made by the start.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "data"));
}

TEST_F(VaultCommands, CreateMakesTheTrimmedFolderAndRegistersIt) {
  const auto parent = dir_.folder("parent");
  dialogs().answer_folder(parent);
  // The name has a space and an ideographic space (U+3000) in front and a tab behind, so trimming
  // has to know more than ASCII blanks. What is left is "Notes", which is used for the folder, the
  // display name and the dialog title.
  auto reply = shell_->invoke("vault_create", {{"name", " \u3000Notes\t"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value["displayName"], "Notes");
  EXPECT_EQ(reply.value["location"], (parent / "Notes").string());
  EXPECT_TRUE(std::filesystem::is_directory(parent / "Notes"));
  ASSERT_EQ(dialogs().folder_requests().size(), 1u);
  EXPECT_EQ(dialogs().folder_requests()[0].title,
            "Choose where to create the folder \u201CNotes\u201D");

  auto resolved = shell_->invoke("vault_resolve", {{"id", reply.value["id"]}});
  ASSERT_TRUE(resolved.ok);
  EXPECT_EQ(resolved.value, reply.value);
  // The id is already in the file when the reply arrives, so a vault that was answered is also on
  // disk.
  EXPECT_NE(TempDir::read(dir_ / "data/vaults.json").find(reply.value["id"].get<std::string>()),
            std::string::npos);
}

TEST_F(VaultCommands, CreateRefusesBadNamesBeforeAnyDialog) {
  // The last name is built with its length, 3, because a plain literal would end at the NUL and
  // become "a", which is a good folder name.
  for (const std::string& name :
       std::vector<std::string>{"a/b", "  ", "..", ".", "a\\b", std::string("a\0b", 3)}) {
    auto reply = shell_->invoke("vault_create", {{"name", name}});
    ASSERT_FALSE(reply.ok) << name;
    EXPECT_EQ(reply.value,
              (Json{{"kind", "invalidPath"}, {"detail", "not a folder name: " + name}}));
  }
  EXPECT_TRUE(dialogs().folder_requests().empty());
}

TEST_F(VaultCommands, CreateWhereTheNameIsTakenFailsAndCreatesNothing) {
  const auto parent = dir_.folder("parent");
  // The name is taken by a file rather than a folder, and the command sends "Notes " with a
  // trailing space, so the clash shows only after trimming.
  dir_.write("parent/Notes", "a file");
  dialogs().answer_folder(parent);
  auto reply = shell_->invoke("vault_create", {{"name", "Notes "}});
  EXPECT_EQ(reply.value, (Json{{"kind", "io"}, {"detail", "Notes already exists here"}}));
  // With no registry file written, the failure is known to come before any vault was registered.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data/vaults.json"));
}

TEST_F(VaultCommands, CancelledDialogsReplyNull) {
  // No answer is queued, which the fake dialogs treat as a cancel. Cancelling is a success with a
  // null value, so a caller can tell it from an error, where `ok` is false.
  auto created = shell_->invoke("vault_create", {{"name", "Notes"}});
  EXPECT_TRUE(created.ok);
  EXPECT_TRUE(created.value.is_null());
  auto opened = shell_->invoke("vault_request_access");
  EXPECT_TRUE(opened.ok);
  EXPECT_TRUE(opened.value.is_null());
  EXPECT_EQ(dialogs().folder_requests().back().title,
            "Choose a folder of Markdown files to open as a vault");
}

TEST_F(VaultCommands, RequestAccessAnswersTheExistingVaultOfAFolder) {
  const auto notes = dir_.folder("notes");
  // The answers are used up in order, one for each request: the folder, the same folder with a
  // trailing slash, then the root of the disk, which is refused.
  dialogs().answer_folder(notes);
  dialogs().answer_folder(notes.string() + "/");
  dialogs().answer_folder("/");
  auto first = shell_->invoke("vault_request_access");
  auto second = shell_->invoke("vault_request_access");
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_EQ(first.value["id"], second.value["id"]);
  auto refused = shell_->invoke("vault_request_access");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["kind"], "io");
}

TEST_F(VaultCommands, ResolveIsNullForUnknownIdsAndMissingFolders) {
  const auto notes = dir_.folder("notes");
  dialogs().answer_folder(notes);
  const auto id = shell_->invoke("vault_request_access").value["id"].get<std::string>();
  // Ids are matched exactly, so the same id in capitals is unknown.
  std::string upper = id;
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(shell_->invoke("vault_resolve", {{"id", upper}}).value.is_null());
  EXPECT_TRUE(shell_->invoke("vault_resolve", {{"id", "nope"}}).value.is_null());
  // The id stays registered but its folder is gone. That is answered with null too, not with an
  // error.
  std::filesystem::remove(notes);
  auto gone = shell_->invoke("vault_resolve", {{"id", id}});
  EXPECT_TRUE(gone.ok);
  EXPECT_TRUE(gone.value.is_null());
}

TEST_F(VaultCommands, ARegistryFileIsReadAtStartUp) {
  const auto notes = dir_.folder("notes");
  dialogs().answer_folder(notes);
  const auto handle = shell_->invoke("vault_request_access").value;
  // The first shell ends before the second starts on the same data folder, so the vault can reach
  // the second one only through the file.
  shell_.reset();
  testing::HeadlessShell::Options options;
  options.dirs.data = dir_ / "data";
  auto again = testing::HeadlessShell::start(options);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->invoke("vault_resolve", {{"id", handle["id"]}}).value, handle);
}

}  // namespace
}  // namespace tarnwick::vault
