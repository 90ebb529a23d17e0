// The opened-file commands on the headless shell.
#include <gtest/gtest.h>

#include "tarnwick/fs/percent_encoding.h"
#include "tarnwick/opened/opened.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::opened {
namespace {

using json::Json;
using testing::TempDir;

// Each test has its own shell over its own data folder. Tests put files in through hand_over and
// look at the results through the commands, or at the registry file on disk.
class OpenedCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::HeadlessShell::Options options;
    options.dirs.data = dir_.folder("data");
    auto started = testing::HeadlessShell::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    shell_ = std::move(*started);
  }
  std::string register_vault(const std::filesystem::path& root) {
    return shell_->states().get<vault::VaultRegistry>()->register_root(root).value().id;
  }
  // The URLs are put together without percent-encoding, so the paths passed in must not hold
  // characters that a URL needs escaped, such as a space.
  void hand_over(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> urls;
    for (const auto& path : paths)
      urls.push_back("file://" + path.string());
    on_files_opened(shell_->app(), *shell_->states().get<PendingOpens>(), urls);
  }
  std::string registry_file() const { return TempDir::read(dir_ / "data/opened-files.json"); }

  TempDir dir_;
  std::unique_ptr<testing::HeadlessShell> shell_;
};

TEST_F(OpenedCommands, PendingFilesComeWithTheirVaults) {
  const auto outer = dir_.folder("outer");
  const auto inner = dir_.folder("outer/inner");
  const auto outer_id = register_vault(outer);
  const auto inner_id = register_vault(inner);
  const auto nested = dir_.write("outer/inner/sub/note.md", "# Nested\n");
  const auto alone = dir_.write("alone.md", "alone");
  // These two bytes are not valid UTF-8, so the file can be registered but has no text to show.
  const auto broken = dir_.write("broken.md", "\xff\xfe");
  dir_.folder("folder.md");

  // Five paths go in and three readers come out: the broken file and the folder are left out,
  // while the note handed over twice is answered twice.
  hand_over({nested, alone, broken, dir_ / "folder.md", nested});
  auto reply = shell_->invoke("opened_pending");
  ASSERT_TRUE(reply.ok) << reply.value;
  ASSERT_EQ(reply.value.size(), 3u) << reply.value;
  const Json& first = reply.value[0];
  // The inner vault lies inside the outer one, so the note belongs to both, and each entry gives
  // the path relative to its own root.
  EXPECT_EQ(first["vaults"],
            Json::array({{{"vaultId", outer_id}, {"relativePath", "inner/sub/note.md"}},
                         {{"vaultId", inner_id}, {"relativePath", "sub/note.md"}}}));
  EXPECT_EQ(first["reader"]["fileName"], "note.md");
  EXPECT_EQ(first["reader"]["path"], nested.string());
  EXPECT_EQ(first["reader"]["body"], "# Nested\n");
  // The bound tells milliseconds from seconds: a present-day time in seconds since 1970 is around
  // a thousand times smaller and would fail.
  EXPECT_GT(first["reader"]["modifiedAt"].get<std::int64_t>(), 1'600'000'000'000);
  EXPECT_EQ(reply.value[1]["vaults"], Json::array());
  EXPECT_EQ(reply.value[2]["reader"]["id"], first["reader"]["id"]);  // same file, same id
  // Collected by iterating, since the order of the keys is part of the check. Sorted keys would
  // put "body" first.
  std::vector<std::string> keys;
  for (auto it = first["reader"].begin(); it != first["reader"].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "fileName", "path", "body", "modifiedAt"}));

  // The unreadable files were registered all the same; the second pull is empty.
  EXPECT_NE(registry_file().find("broken.md"), std::string::npos);
  // Pulling empties the list, so a file is delivered to one caller only.
  EXPECT_EQ(shell_->invoke("opened_pending").value, Json::array());
}

TEST_F(OpenedCommands, ReadAndForget) {
  const auto note = dir_.write("n.md", "text");
  hand_over({note});
  const auto id = shell_->invoke("opened_pending").value[0]["reader"]["id"].get<std::string>();
  EXPECT_EQ(shell_->invoke("opened_file_read", {{"id", id}}).value["body"], "text");
  EXPECT_EQ(shell_->invoke("opened_file_read", {{"id", "unknown"}}).value, Json(nullptr));
  // A file that has gone reads as null, the same as an unknown id, but its entry stays in the
  // registry. Only opened_file_forget takes it out.
  std::filesystem::remove(note);
  EXPECT_EQ(shell_->invoke("opened_file_read", {{"id", id}}).value, Json(nullptr));
  EXPECT_NE(registry_file().find(id), std::string::npos);

  EXPECT_EQ(shell_->invoke("opened_file_forget", {{"id", "unknown"}}).value, Json(nullptr));
  EXPECT_TRUE(shell_->invoke("opened_file_forget", {{"id", id}}).ok);
  EXPECT_EQ(registry_file(), "{\n  \"files\": []\n}");
}

TEST_F(OpenedCommands, AssetUrlsOfImagesBesideTheFile) {
  const auto notes = dir_.folder("Notes");
  const auto note = dir_.write("Notes/notes.md", "see images");
  dir_.write("Notes/img/Pic.PNG", "png");
  dir_.write("Notes/a b.png", "png");
  dir_.write("Notes/other.png", "png");
  dir_.write("x.png", "outside");
  // A folder with an image's name. It passes the check on the ending and must be refused because
  // it is not a file.
  dir_.folder("Notes/album.png");
  // The first link leads out of the note's folder and is refused. The second stays inside and is
  // allowed, and its URL names the target, other.png, not the link.
  dir_.link("Notes/out.png", dir_ / "x.png");
  dir_.link("Notes/same.png", notes / "other.png");
  hand_over({note});
  const auto id = shell_->invoke("opened_pending").value[0]["reader"]["id"].get<std::string>();
  // The URLs hold the path with links resolved, so the expected ones have to start from the
  // resolved folder too, in case the temporary folder itself is reached through a link.
  const auto canonical = std::filesystem::canonical(notes).string();

  struct Case {
    std::string destination;
    std::string expected;  // an URL, or the error JSON
  };
  const auto url_of = [&](const std::string& file) {
    return "\"asset://localhost/" + fs::encode_uri_component(canonical + "/" + file) + "\"";
  };
  // invalidPath covers destinations that are not acceptable as such: leaving the folder, absolute,
  // empty, or not ending like an image, which "pic.png?x=1" fails because of its query. notFound
  // is for a fitting name with no file behind it.
  const Case cases[] = {
      {"img/Pic.PNG", url_of("img/Pic.PNG")},
      {"a b.png", url_of("a b.png")},
      {"same.png", url_of("other.png")},
      {"../x.png", R"({"kind":"invalidPath","detail":"../x.png"})"},
      {"pic.png?x=1", R"({"kind":"invalidPath","detail":"pic.png?x=1"})"},
      {"missing.png", R"({"kind":"notFound","detail":"missing.png"})"},
      {"/Notes/a.png", R"({"kind":"invalidPath","detail":"/Notes/a.png"})"},
      {"", R"({"kind":"invalidPath","detail":""})"},
      {"notes.md", R"({"kind":"invalidPath","detail":"notes.md"})"},
      {"album.png", R"({"kind":"notFound","detail":"album.png"})"},
      {"out.png", R"({"kind":"invalidPath","detail":"out.png"})"},
  };
  for (const auto& c : cases) {
    auto reply =
        shell_->invoke("opened_file_asset_url", {{"id", id}, {"destination", c.destination}});
    EXPECT_EQ(json::dump(reply.value), c.expected) << c.destination;
  }
  // One entry for each of the three destinations that got a URL; the refused ones opened nothing.
  EXPECT_EQ(shell_->app().fake_asset_scope().allowed().size(), 3u);
  EXPECT_EQ(
      json::dump(
          shell_->invoke("opened_file_asset_url", {{"id", "zz"}, {"destination", "a.png"}}).value),
      R"({"kind":"notFound","detail":"no opened file zz"})");
}

TEST_F(OpenedCommands, PickRegistersTheChosenFile) {
  const auto note = dir_.write("picked.txt", "picked");
  auto& dialogs = shell_->app().fake_dialogs();
  // Each answer serves one pick. The third pick finds none left, which counts as a cancelled
  // dialog and gives null.
  dialogs.answer_files({note});
  auto first = shell_->invoke("opened_file_pick");
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value["body"], "picked");
  dialogs.answer_files({note});
  // Picking the same path again finds its existing entry, so the id does not change.
  EXPECT_EQ(shell_->invoke("opened_file_pick").value["id"], first.value["id"]);
  EXPECT_EQ(shell_->invoke("opened_file_pick").value, Json(nullptr));  // cancelled

  const auto request = dialogs.files_requests().front();
  EXPECT_EQ(request.title, "Choose a Markdown file to read");
  EXPECT_FALSE(request.multiple);
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Markdown");
  EXPECT_EQ(request.filters[0].extensions,
            (std::vector<std::string>{"md", "markdown", "mdown", "mkd", "txt"}));
}

}  // namespace
}  // namespace tarnwick::opened
