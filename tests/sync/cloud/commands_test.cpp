// The two cloud-folder commands through the command table, with vaults
// registered in the shell's registry.
#include <gtest/gtest.h>

#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::sync::environment {
namespace {

using json::Json;
using testing::HeadlessShell;
using testing::TempDir;

// Every test gets a new fixture, and so its own folder and shell. Members are destroyed in reverse
// order, so the shell ends before the folder with its vaults is removed.
class CloudCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Empty options make the shell keep its data and cache in a scratch folder of its own, so
    // vaults registered by one test are unknown to the next.
    auto started = HeadlessShell::start({});
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the shell
    // without a check.
    ASSERT_TRUE(started) << started.error();
    shell = std::move(*started);
  }
  // Gives the id that the commands take as "vaultId". The result of the registration is used
  // unchecked, so the folder has to be created first, as the callers do.
  std::string register_vault(const std::filesystem::path& root) {
    return shell->states().get<vault::VaultRegistry>()->register_root(root)->id;
  }

  TempDir dir;
  std::unique_ptr<HeadlessShell> shell;
};

TEST_F(CloudCommands, AnswerForTheVaultsRoot) {
  const auto in_dropbox = register_vault(dir.folder("Dropbox/notes"));
  // The whole path counts, so this vault is plain only while the system's temporary folder does
  // not itself lie in a cloud folder.
  const auto plain = register_vault(dir.folder("notes"));
  // This is the placeholder of "sub/a.md": a dot before the name and ".icloud" after it. The note
  // itself is not there.
  dir.write("notes/sub/.a.md.icloud", "");

  auto reply = shell->invoke("sync_cloud_folder_warning", {{"vaultId", in_dropbox}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value["service"], "dropbox");
  EXPECT_TRUE(
      reply.value["message"].get<std::string>().starts_with("This vault is inside Dropbox,"));
  reply = shell->invoke("sync_cloud_folder_warning", {{"vaultId", plain}});
  ASSERT_TRUE(reply.ok);
  // No warning is a successful reply holding null, not an error.
  EXPECT_EQ(reply.value, Json(nullptr));

  reply = shell->invoke(
      "sync_placeholder_report",
      {{"vaultId", plain}, {"relativePaths", Json::array({"sub/a.md", "sub/b.md", "../x"})}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  // All three paths count as checked, even "../x", which leads out of the vault. Only "sub/a.md"
  // has a placeholder beside it, which makes one.
  EXPECT_EQ(reply.value, Json::parse(R"({"checked":3,"placeholders":1,"examples":["sub/a.md"]})"));
}

TEST_F(CloudCommands, AVaultThatIsUnknownOrGoneIsUnavailable) {
  const auto gone = register_vault(dir.folder("gone"));
  // Removed after registration, so the registry still knows the id while its folder is missing.
  std::filesystem::remove(dir / "gone");
  for (const std::string& id : {std::string("no-such-vault"), gone}) {
    // Both ids must give the same error from both commands, with the id as the detail and not the
    // folder's path.
    const Json unavailable = {{"kind", "vaultUnavailable"}, {"detail", id}};
    auto reply = shell->invoke("sync_cloud_folder_warning", {{"vaultId", id}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, unavailable);
    reply = shell->invoke("sync_placeholder_report",
                          {{"vaultId", id}, {"relativePaths", Json::array({"a"})}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, unavailable);
  }
}

// The arguments are checked before the vault is looked up: "v" is not registered, yet the reply is
// about "relativePaths". These rejections are plain strings, unlike the object with "kind" for an
// unavailable vault. One wrong element, the 1 after "a.md", is enough to refuse the list.
TEST_F(CloudCommands, ArgumentsAreChecked) {
  const struct {
    std::string_view command;
    Json args;
    std::string_view text;
  } cases[] = {
      {"sync_cloud_folder_warning", Json::object(),
       "invalid args `vaultId` for command `sync_cloud_folder_warning`: command "
       "sync_cloud_folder_warning missing required key vaultId"},
      {"sync_placeholder_report",
       {{"vaultId", "v"}, {"relativePaths", "a.md"}},
       "invalid args `relativePaths` for command `sync_placeholder_report`: invalid type: "
       "string \"a.md\", expected a sequence"},
      {"sync_placeholder_report",
       {{"vaultId", "v"}, {"relativePaths", Json::array({"a.md", 1})}},
       "invalid args `relativePaths` for command `sync_placeholder_report`: invalid type: "
       "integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto reply = shell->invoke(c.command, c.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, Json(std::string(c.text))) << c.command;
  }
}

}  // namespace
}  // namespace tarnwick::sync::environment
