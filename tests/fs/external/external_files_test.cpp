// The external-file commands through the headless shell, with fake dialogs
// and a fake clipboard over temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::fs {
namespace {

using json::Json;
using tarnwick::testing::Reply;

// Invokes the commands for picking, importing, saving, site writing and clipboard files by name,
// against a shell whose folders lie in a temporary home. A test first sets what a fake dialog
// answers or what the fake clipboard holds, then invokes the command and checks the reply, the
// files on disk and the requests the dialogs recorded. Picking and the clipboard answer records
// with an id, and an import takes that id, not a path, so the two steps build on each other. The
// fixture gives each test a fresh home, shell and registered vault.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that could not be opened inserts nothing, so the result is an empty string and a
  // comparison with expected text fails.
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the text is on file before
  // the next command runs. An empty text still creates the file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The order of the fields matters: home_ is initialised from temp_ and must follow it, and shell_
// is destroyed before temp_, while its folders are still there.
class ExternalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty home the paths below would become relative, such as "data", and land in the
    // current directory.
    ASSERT_FALSE(home_.empty());
    tarnwick::testing::HeadlessShell::Options options;
    options.dirs = {home_ / "data", home_ / "cache", home_ / "log"};
    auto started = tarnwick::testing::HeadlessShell::start(options);
    ASSERT_TRUE(started.has_value()) << started.error();
    shell_ = std::move(*started);
    std::filesystem::create_directories(vault_root());
    // Registers through the running shell's own registry, so that the commands invoked later know
    // the id kept in vault_.
    auto handle = shell_->states().get<vault::VaultRegistry>()->register_root(vault_root());
    ASSERT_TRUE(handle.has_value());
    vault_ = handle->id;
  }

  std::filesystem::path vault_root() const { return home_ / "vault"; }
  // A sibling of the vault, so files made here reach the vault only through an import.
  std::filesystem::path outside(const std::string& name) const { return home_ / "outside" / name; }
  tarnwick::testing::FakeDialogs& dialogs() { return shell_->app().fake_dialogs(); }

  // Picks one file through the one-file dialog and answers its record.
  Json pick(const std::filesystem::path& path) {
    // The answer has to be set before the command runs, since the command asks the dialog while it
    // is being invoked. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value; after a failure the caller gets the error value.
    dialogs().answer_files({path});
    auto reply = shell_->invoke("fs_pick_external_file");
    EXPECT_TRUE(reply.ok) << json::dump(reply.value);
    return reply.value;
  }
  // Takes the id of a record and a destination relative to the vault. The whole reply is returned,
  // unchecked, so that tests can examine refusals too.
  Reply import(const std::string& id, const std::string& destination) {
    return shell_->invoke("fs_import_external_file",
                          {{"vault", vault_}, {"source", id}, {"destination", destination}});
  }

  tarnwick::testing::TempDir temp_;
  const std::filesystem::path& home_ = temp_.path();
  std::unique_ptr<tarnwick::testing::HeadlessShell> shell_;
  std::string vault_;
};

// Accepts lowercase digits only, with the version digit 4 opening the third group and one of 8, 9,
// a or b opening the fourth. The whole text has to match, and the pattern is compiled once.
bool is_uuid_v4(const std::string& text) {
  static const std::regex form(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, form);
}

TEST_F(ExternalFiles, PickingSeveralFilesRemembersEachThatExists) {
  write_file(outside("a.png"), "12345");
  write_file(outside("empty.txt"), "");
  // The missing file in the middle is left out without an error. The order of the others holds, so
  // empty.txt, third in the answer, becomes record 1.
  dialogs().answer_files({outside("a.png"), outside("missing.md"), outside("empty.txt")});
  auto reply = shell_->invoke("fs_pick_external_files");
  ASSERT_TRUE(reply.ok);
  ASSERT_EQ(reply.value.size(), 2u);
  EXPECT_EQ(reply.value[0]["fileName"], "a.png");
  EXPECT_EQ(reply.value[0]["byteCount"], 5);
  EXPECT_EQ(reply.value[1]["fileName"], "empty.txt");
  EXPECT_EQ(reply.value[1]["byteCount"], 0);
  EXPECT_TRUE(is_uuid_v4(reply.value[0]["id"]));
  // Compares the first six characters of the dumped text, so id has to be the first key of the
  // record and not merely present.
  EXPECT_EQ(json::dump(reply.value[0]).substr(0, 6), R"({"id":)");

  const auto requests = dialogs().files_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Choose files to attach");
  EXPECT_TRUE(requests[0].multiple);
  EXPECT_TRUE(requests[0].filters.empty());
}

// No answer is set in this test, so each dialog counts as cancelled. Picking several files then
// answers an empty array, while the other commands answer null.
TEST_F(ExternalFiles, CancelledDialogsAnswerNothingAndWriteNothing) {
  EXPECT_EQ(shell_->invoke("fs_pick_external_files").value, Json::array());
  EXPECT_EQ(shell_->invoke("fs_pick_external_file").value, nullptr);
  EXPECT_EQ(shell_->invoke("fs_save_as", {{"suggestedName", "n.md"}, {"contents", "x"}}).value,
            nullptr);
  // AA== is valid base64 for a single zero byte, so decoding succeeds and the cancelled dialog is
  // what decides the reply.
  EXPECT_EQ(
      shell_->invoke("fs_save_binary_as", {{"suggestedName", "n.bin"}, {"base64Contents", "AA=="}})
          .value,
      nullptr);
  EXPECT_EQ(shell_
                ->invoke("fs_write_site",
                         {{"assets", Json::array({{{"path", "index.html"}, {"contents", "x"}}})}})
                .value,
            nullptr);
  // Both pick commands record into the same list: index 0 is the request for several files, index
  // 1 the one for a single file.
  EXPECT_EQ(dialogs().files_requests().at(1).title, "Choose a file to attach");
  EXPECT_FALSE(dialogs().files_requests().at(1).multiple);
  EXPECT_EQ(dialogs().save_requests().at(0).suggested_name, "n.md");
  EXPECT_EQ(dialogs().folder_requests().at(0).title, "Choose where to write the website");
  EXPECT_FALSE(std::filesystem::exists(home_ / "index.html"));
}

TEST_F(ExternalFiles, PickingFailures) {
  // Unlike the pick of several files, which skips a missing one, the pick of a single file reports
  // it as an error.
  dialogs().answer_files({outside("gone.md")});
  auto reply = shell_->invoke("fs_pick_external_file");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value["kind"], "notFound");

  // The root directory has no last path component, so there is no file name to put in a record.
  dialogs().answer_files({"/"});
  reply = shell_->invoke("fs_pick_external_file");
  EXPECT_EQ(reply.value, (Json{{"kind", "invalidPath"}, {"detail", "picked file has no name"}}));
}

TEST_F(ExternalFiles, ImportCopiesToANewDestinationOnly) {
  write_file(outside("photo.png"), "picture bytes");
  auto first = pick(outside("photo.png"));
  auto second = pick(outside("photo.png"));
  // An id stands for one pick, not for a path, so equal paths still get different ids.
  EXPECT_NE(first["id"], second["id"]);  // the same file picked twice

  ASSERT_TRUE(import(first["id"], "attachments/new/photo.png").ok);
  EXPECT_EQ(read_file(vault_root() / "attachments/new/photo.png"), "picture bytes");
  ASSERT_TRUE(import(second["id"], "attachments/copy.png").ok);
  EXPECT_EQ(read_file(vault_root() / "attachments/copy.png"), "picture bytes");

  // The same id again, to a destination that exists: refused, nothing touched.
  write_file(outside("photo.png"), "changed outside");
  // The source was changed just before, so an import that overwrote the destination would show up
  // as "changed outside" in the check below.
  auto again = import(first["id"], "attachments/new/photo.png");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value["kind"], "io");
  EXPECT_EQ(read_file(vault_root() / "attachments/new/photo.png"), "picture bytes");
  // The entry stays: the same id imports again elsewhere.
  ASSERT_TRUE(import(first["id"], "again.png").ok);
  // The new text arrives under the old id: the bytes are read at the time of the import, not kept
  // from the pick.
  EXPECT_EQ(read_file(vault_root() / "again.png"), "changed outside");
}

TEST_F(ExternalFiles, ImportFailures) {
  write_file(outside("note.md"), "x");
  auto picked = pick(outside("note.md"));

  auto reply = import("never-given", "x.md");
  EXPECT_EQ(reply.value, (Json{{"kind", "notFound"}, {"detail", "no picked file never-given"}}));

  // Resolved against the vault, this path would end up as x.md directly in the home folder, which
  // is where the next check looks.
  reply = import(picked["id"], "../x.md");
  EXPECT_EQ(reply.value["kind"], "invalidPath");
  EXPECT_FALSE(std::filesystem::exists(home_ / "x.md"));

  reply =
      shell_->invoke("fs_import_external_file",
                     {{"vault", "no-vault"}, {"source", picked["id"]}, {"destination", "x.md"}});
  EXPECT_EQ(reply.value["kind"], "vaultUnavailable");

  // A failed import leaves no folder of the destination behind.
  std::filesystem::remove(outside("note.md"));
  // The id is still known but its file is gone, so notFound here concerns the source, unlike the
  // unknown id above. The folder "later" must not appear, even though the destination would need
  // it.
  reply = import(picked["id"], "later/x.md");
  EXPECT_EQ(reply.value["kind"], "notFound");
  EXPECT_FALSE(std::filesystem::exists(vault_root() / "later"));

  // A file where a folder of the destination should be: the folder creation
  // of the vault-file writes reports it, and nothing is copied.
  write_file(outside("note.md"), "x");
  write_file(vault_root() / "plain", "in the way");
  reply = import(picked["id"], "plain/x.md");
  EXPECT_EQ(reply.value, (Json{{"kind", "io"}, {"detail", "File exists (os error 17)"}}));
  EXPECT_EQ(read_file(vault_root() / "plain"), "in the way");

  // A picked folder is remembered like a file; copying it fails and leaves no
  // partial destination.
  std::filesystem::create_directories(outside("folder"));
  // The pick succeeds, as the check inside pick demands; the refusal comes only with the import.
  auto folder = pick(outside("folder"));
  reply = import(folder["id"], "folder.md");
  EXPECT_EQ(reply.value["kind"], "io");
  EXPECT_FALSE(std::filesystem::exists(vault_root() / "folder.md"));
}

TEST_F(ExternalFiles, SaveAsReplacesTheChosenFileWholeAndKeepsItsPermissions) {
  const auto target = outside("export.md");
  // The old text is longer than "new", so writing over it without cutting it off would leave a
  // visible tail.
  write_file(target, "an older and much longer text than the new one");
  ::chmod(target.c_str(), 0640);
  dialogs().answer_save_path(target);
  auto reply = shell_->invoke("fs_save_as", {{"suggestedName", "Note.md"}, {"contents", "new"}});
  ASSERT_TRUE(reply.ok) << json::dump(reply.value);
  EXPECT_EQ(reply.value, target.string());
  EXPECT_EQ(read_file(target), "new");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions, expected to be the
  // 0640 set above.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left beside it
  EXPECT_EQ(dialogs().save_requests().at(0).suggested_name, "Note.md");
  EXPECT_TRUE(dialogs().save_requests().at(0).title.empty());

  // The parent folder is not created for a saved file; the command fails with notFound instead.
  dialogs().answer_save_path(outside("no-such-folder/x.md"));
  reply = shell_->invoke("fs_save_as", {{"suggestedName", "x.md"}, {"contents", "x"}});
  EXPECT_EQ(reply.value["kind"], "notFound");
}

TEST_F(ExternalFiles, SaveBinaryAsDecodesFirst) {
  // The space and the exclamation mark are not in the base64 alphabet. Decoding comes before the
  // dialog, so the user is not asked for a place for contents that cannot be written.
  auto reply = shell_->invoke("fs_save_binary_as",
                              {{"suggestedName", "x.bin"}, {"base64Contents", "not base64!"}});
  EXPECT_EQ(reply.value, (Json{{"kind", "io"}, {"detail", "the file could not be decoded"}}));
  EXPECT_TRUE(dialogs().save_requests().empty());  // no dialog shown

  const auto target = outside("x.bin");
  // Nothing has been written to the outside folder in this test yet, so it has to be made before a
  // file can be saved there.
  std::filesystem::create_directories(target.parent_path());
  dialogs().answer_save_path(target);
  reply =
      shell_->invoke("fs_save_binary_as", {{"suggestedName", "x.bin"}, {"base64Contents", "AP8Q"}});
  ASSERT_TRUE(reply.ok);
  // AP8Q stands for the values 0, 15, 60 and 16, whose 24 bits make the bytes 00, ff and 10. The
  // length 3 is needed because the first byte is zero and would otherwise end the literal at once.
  EXPECT_EQ(read_file(target), std::string("\x00\xff\x10", 3));
}

TEST_F(ExternalFiles, WriteSiteWritesEachAssetBelowTheChosenFolder) {
  const auto site = home_ / "site";
  std::filesystem::create_directories(site);
  write_file(site / "index.html", "an old, longer index page");
  dialogs().answer_folder(site);
  Json assets = Json::array();
  assets.push_back({{"path", "index.html"}, {"contents", "<h1>Hi</h1>"}});
  // An asset may also be a pair of path and contents in that order. The folders notes/deep do not
  // exist yet, so the command has to create them.
  assets.push_back(Json::array({"notes/deep/page.html", "page"}));
  // An unknown field beside path and contents is ignored, not refused.
  assets.push_back({{"path", "style.css"}, {"contents", "body{}"}, {"extra", 1}});
  auto reply = shell_->invoke("fs_write_site", {{"assets", assets}});
  ASSERT_TRUE(reply.ok) << json::dump(reply.value);
  EXPECT_EQ(reply.value, site.string());
  EXPECT_EQ(read_file(site / "index.html"), "<h1>Hi</h1>");
  EXPECT_EQ(read_file(site / "notes/deep/page.html"), "page");
  EXPECT_EQ(read_file(site / "style.css"), "body{}");

  // An empty list writes nothing and answers the folder.
  const auto empty = home_ / "empty-site";
  std::filesystem::create_directories(empty);
  dialogs().answer_folder(empty);
  reply = shell_->invoke("fs_write_site", {{"assets", Json::array()}});
  EXPECT_EQ(reply.value, empty.string());
  EXPECT_TRUE(std::filesystem::is_empty(empty));
}

// Assets are written in the order of the list and there is no rollback: the first stays, the
// second ends the command, the third is never reached.
TEST_F(ExternalFiles, WriteSiteStopsAtTheFirstBadAssetKeepingWhatItWrote) {
  const auto site = home_ / "site";
  std::filesystem::create_directories(site);
  dialogs().answer_folder(site);
  Json assets = Json::array();
  assets.push_back({{"path", "first.html"}, {"contents", "1"}});
  // Joining a folder with an absolute path yields the absolute path alone, so this asset would
  // leave the chosen folder if it were not refused.
  assets.push_back({{"path", "/etc/evil"}, {"contents", "2"}});
  assets.push_back({{"path", "third.html"}, {"contents", "3"}});
  auto reply = shell_->invoke("fs_write_site", {{"assets", assets}});
  EXPECT_EQ(reply.value, (Json{{"kind", "invalidPath"}, {"detail", "/etc/evil is not relative"}}));
  EXPECT_EQ(read_file(site / "first.html"), "1");
  EXPECT_FALSE(std::filesystem::exists(site / "third.html"));
}

TEST_F(ExternalFiles, SiteAssetArgumentsAreCheckedBeforeAnyDialog) {
  struct Case {
    Json asset;
    const char* reason;
  };
  // One case for each way an asset can be malformed here: an object without its contents, an array
  // of one element where two are needed, and a value that is neither object nor array.
  const Case cases[] = {
      {Json{{"path", "a.html"}}, "missing field `contents`"},
      {Json::array({"a.html"}), "invalid length 1, expected struct SiteAsset with 2 elements"},
      {Json(5), "invalid type: integer `5`, expected struct SiteAsset"},
  };
  for (const auto& c : cases) {
    auto reply = shell_->invoke("fs_write_site", {{"assets", Json::array({c.asset})}});
    EXPECT_FALSE(reply.ok);
    // Argument errors answer a plain string naming the argument and the command, not an object
    // with kind and detail as the failures of the commands themselves do.
    EXPECT_EQ(reply.value,
              "invalid args `assets` for command `fs_write_site`: " + std::string(c.reason));
  }
  // Checked after the loop, so it covers all the cases: none of them got as far as asking for a
  // folder.
  EXPECT_TRUE(dialogs().folder_requests().empty());
}

TEST_F(ExternalFiles, ClipboardFilesRemembersTheCopiedFile) {
  auto& clipboard = shell_->app().fake_clipboard();
  EXPECT_EQ(shell_->invoke("fs_clipboard_files").value, Json::array());  // nothing held

  // A web address is no file, so it gives no record and no error. The same goes for the missing
  // file after it.
  clipboard.hold_uri_list("https://example.com/page\n");
  EXPECT_EQ(shell_->invoke("fs_clipboard_files").value, Json::array());

  clipboard.hold_uri_list("file://" + outside("missing.png").string());
  EXPECT_EQ(shell_->invoke("fs_clipboard_files").value, Json::array());

  write_file(outside("copied file.png"), "png!");
  // The list holds a comment line starting with #, line ends of \r\n, and a space written as %20.
  // The reply has to name "copied file.png", so the path is decoded before the file is looked up.
  clipboard.hold_uri_list("# from the file manager\r\nfile://" + home_.string() +
                          "/outside/copied%20file.png\r\nfile:///second.png\r\n");
  auto reply = shell_->invoke("fs_clipboard_files");
  ASSERT_TRUE(reply.ok);
  ASSERT_EQ(reply.value.size(), 1u);
  EXPECT_EQ(reply.value[0]["fileName"], "copied file.png");
  EXPECT_EQ(reply.value[0]["byteCount"], 4);
  // The id from the clipboard works in an import just like one from a dialog.
  ASSERT_TRUE(import(reply.value[0]["id"], "copied.png").ok);
  EXPECT_EQ(read_file(vault_root() / "copied.png"), "png!");
}

}  // namespace
}  // namespace tarnwick::fs
