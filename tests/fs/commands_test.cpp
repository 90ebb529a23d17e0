// Every vault file command through the headless shell, on a temporary vault.
// The process runs with HOME and XDG_DATA_HOME in a scratch folder, so the
// Trash that "fs_remove" fills is a sandboxed one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tarnwick/fs/recent_writes.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::fs {
namespace {

using json::Json;
using testing::TempDir;

// Set before GLib first reads them (it keeps the values it read).
const std::filesystem::path& sandbox_home() {
  // The folder is made on the first call and lasts until the program ends, so the tests in this
  // program share one home and one Trash.
  static const TempDir home;
  // A static with an initializer that runs once, so the environment is changed a single time
  // however often the function is called.
  static const bool set = [] {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    return true;
  }();
  (void)set;
  return home.path();
}
// Initializing this reference calls the function while the program starts, before a test can bring
// GLib up.
const auto& sandbox_ready = sandbox_home();

// The shape in which failed file commands answer, ready to be compared with a whole reply.
Json error(std::string kind, std::string detail) {
  return Json{{"kind", std::move(kind)}, {"detail", std::move(detail)}};
}

class FsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is shared by the tests, so each gets a vault folder of its own: vault-0, vault-1
    // and so on.
    root_ = sandbox_home() / ("vault-" + std::to_string(counter_++));
    std::filesystem::create_directories(root_);
    testing::HeadlessShell::Options options;
    options.dirs.data = sandbox_home() / "data";
    auto started = testing::HeadlessShell::start(options);
    ASSERT_TRUE(started) << started.error();
    shell_ = std::move(*started);
    // Commands name a vault by its registered id and not by its folder, so the root is registered
    // before a test can call anything.
    id_ = shell_->states().get<vault::VaultRegistry>()->register_root(root_)->id;
  }
  // Only the vault is removed. The Trash and the data folder stay for the tests that follow.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Adds the id of this test's vault to the arguments, replacing one that is already there. Tests
  // that need another vault call invoke directly.
  testing::Reply call(std::string_view name, Json args) {
    args["vault"] = id_;
    return shell_->invoke(name, std::move(args));
  }
  // Writes straight to the disk, past the commands, so such files do not enter the record of
  // recent writes through this helper.
  void write(const std::string& relative, std::string_view text) {
    std::filesystem::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // Keeps the order of the reply, so the comparisons also check how the entries are sorted.
  std::vector<std::string> listed_paths(const testing::Reply& reply) {
    std::vector<std::string> paths;
    for (const auto& entry : reply.value)
      paths.push_back(entry["path"]);
    return paths;
  }
  // This is the shell's own record, the one its commands write to.
  RecentWrites& recent() { return *shell_->states().get<RecentWrites>(); }

  static inline int counter_ = 0;
  std::filesystem::path root_;
  std::unique_ptr<testing::HeadlessShell> shell_;
  std::string id_;
};

TEST_F(FsCommands, WritesTextAtomicallyAndReadsItBack) {
  auto written = call("fs_write_text", {{"path", "notes/new/a.md"}, {"contents", "# Hé\n"}});
  ASSERT_TRUE(written.ok) << written.value;
  EXPECT_TRUE(written.value.is_null());
  EXPECT_EQ(TempDir::read(root_ / "notes/new/a.md"), "# Hé\n");
  // The text first goes to a sibling with this suffix, which must be gone once the write has been
  // answered.
  EXPECT_FALSE(std::filesystem::exists(root_ / "notes/new/a.md.tarnwick-tmp"));
  EXPECT_TRUE(recent().is_recent(root_ / "notes/new/a.md"));
  // The stamp is taken from the file as it is now, so it must match the one recorded for the
  // write.
  EXPECT_TRUE(
      recent().is_own_change(root_ / "notes/new/a.md", FileStamp::of(root_ / "notes/new/a.md")));
  // The doubled slash and the "." drop out, so this names the same note.
  auto read = call("fs_read_text", {{"path", "notes//new/./a.md"}});
  EXPECT_EQ(read.value, "# Hé\n");
}

// Text writes run off the main thread: many sent at once each land whole
// under their own name, in folders made on the way, and writes of one note
// sent together leave one of their texts, never a mix or a temporary.
TEST_F(FsCommands, TextWritesSentTogetherEachLandWhole) {
  std::vector<testing::PendingReply> pending;
  std::vector<std::string> versions;
  for (int i = 0; i < 64; ++i) {
    // The notes are spread over four folders, so several writes may have to make the same folder
    // at once. The lengths run from 100 to 163, so a cut or mixed text cannot pass for another.
    Json args{{"vault", id_},
              {"path", "batch/" + std::to_string(i % 4) + "/n" + std::to_string(i) + ".json"},
              {"contents", std::string(100 + i, 'a' + i % 26)}};
    pending.push_back(shell_->send("fs_write_text", std::move(args)));
    if (i % 4 != 0)
      continue;
    // Every fourth turn also writes same.md, 16 versions in all. The letters repeat after 26
    // turns, so turns 0 and 52 both use A, and the number at the end tells them apart.
    versions.push_back(std::string(3000, 'A' + i % 26) + std::to_string(i));
    pending.push_back(shell_->send(
        "fs_write_text", Json{{"vault", id_}, {"path", "same.md"}, {"contents", versions.back()}}));
  }
  // Every reply is awaited before a file is looked at, as the writes may still be running until
  // then.
  for (auto& reply : pending) {
    auto answered = reply.wait();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->ok) << answered->value;
  }
  for (int i = 0; i < 64; ++i) {
    const auto path = root_ / "batch" / std::to_string(i % 4) / ("n" + std::to_string(i) + ".json");
    EXPECT_EQ(TempDir::read(path), std::string(100 + i, 'a' + i % 26)) << path;
  }
  // The order of the writes is not fixed, so any of the versions may be the last one, but it has
  // to be there whole.
  EXPECT_NE(std::find(versions.begin(), versions.end(), TempDir::read(root_ / "same.md")),
            versions.end());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
    EXPECT_EQ(entry.path().string().find(".tarnwick-tmp"), std::string::npos) << entry.path();
}

TEST_F(FsCommands, BinaryTravelsAsBase64AndBadBase64IsRefusedFirst) {
  auto written = call("fs_write_binary", {{"path", "img.bin"}, {"contents", "AP8Aeg=="}});
  ASSERT_TRUE(written.ok) << written.value;
  // The length is given because the data starts with a zero byte; without it the string would end
  // up empty.
  EXPECT_EQ(TempDir::read(root_ / "img.bin"), std::string("\x00\xff\x00z", 4));
  EXPECT_EQ(call("fs_read_binary", {{"path", "img.bin"}}).value, "AP8Aeg==");
  // The byte ff cannot occur in UTF-8, so the same file is refused as text.
  EXPECT_EQ(call("fs_read_text", {{"path", "img.bin"}}).value,
            error("io", "stream did not contain valid UTF-8"));
  // In turn: one padding sign too few, leftover bits that are not zero, a sign outside the
  // alphabet, and no padding at all.
  for (const char* bad : {"AP8Aeg=", "QR==", "A*==", "AP8Aeg"}) {
    // The vault does not exist either, yet the reply is about the decoding. This shows that the
    // contents are decoded before the vault is looked up.
    auto reply = shell_->invoke("fs_write_binary",
                                {{"vault", "no-such-vault"}, {"path", "x.bin"}, {"contents", bad}});
    EXPECT_EQ(reply.value, error("io", "the file could not be decoded")) << bad;
  }
}

TEST_F(FsCommands, ReadTextsAnswersOneEntryPerPathInOrder) {
  write("a.md", "A");
  // The first two paths fail in different ways, and neither keeps the third from being read. Each
  // failure is told in the entry of its own path.
  auto reply = call("fs_read_texts", {{"paths", {"/etc/passwd", "missing.md", "a.md"}}});
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value.dump(),
            Json::array({Json{{"path", "/etc/passwd"},
                              {"contents", nullptr},
                              {"error", "invalid path: /etc/passwd is not relative"}},
                         Json{{"path", "missing.md"},
                              {"contents", nullptr},
                              {"error", "not found: No such file or directory (os error 2)"}},
                         Json{{"path", "a.md"}, {"contents", "A"}, {"error", nullptr}}})
                .dump());
  EXPECT_EQ(call("fs_read_texts", {{"paths", Json::array()}}).value, Json::array());
  // An unknown vault fails the whole call, as there is no folder in which a path could be tried.
  EXPECT_EQ(shell_->invoke("fs_read_texts", {{"vault", "nope"}, {"paths", {"a.md"}}}).value,
            error("vaultUnavailable", "nope"));
}

TEST_F(FsCommands, AnswersEveryErrorKind) {
  write("a.md", "A");
  ::chmod((root_ / "a.md").c_str(), 0);
  // The file now has no permission bits. The superuser may read it all the same, so the check for
  // "Permission denied" is left out in that case.
  const bool root_user = ::geteuid() == 0;
  EXPECT_EQ(shell_->invoke("fs_read_text", {{"vault", "nope"}, {"path", "a.md"}}).value,
            error("vaultUnavailable", "nope"));
  EXPECT_EQ(call("fs_read_text", {{"path", "b.md"}}).value,
            error("notFound", "No such file or directory (os error 2)"));
  EXPECT_EQ(call("fs_write_text", {{"path", "../b.md"}, {"contents", ""}}).value,
            error("invalidPath", "../b.md would escape the vault root"));
  if (!root_user) {
    EXPECT_EQ(call("fs_read_text", {{"path", "a.md"}}).value,
              error("io", "Permission denied (os error 13)"));
  }
  // A folder that is already there is accepted, but a file of that name is an error.
  EXPECT_EQ(call("fs_create_directory", {{"path", "a.md"}}).value,
            error("io", "File exists (os error 17)"));
  // A missing argument is reported as a plain string and not as a kind with a detail, so callers
  // have to expect both forms.
  auto missing_arg = call("fs_write_text", {{"path", "b.md"}});
  EXPECT_FALSE(missing_arg.ok);
  EXPECT_TRUE(missing_arg.value.is_string());
}

TEST_F(FsCommands, CreateDirectoryOnAnExistingFolderSucceedsAndIsRecorded) {
  std::filesystem::create_directories(root_ / "f");
  auto reply = call("fs_create_directory", {{"path", "f"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_TRUE(reply.value.is_null());
  // The folder counts as a recent write even though nothing had to be made.
  EXPECT_TRUE(recent().is_recent(root_ / "f"));
  EXPECT_TRUE(call("fs_create_directory", {{"path", "g/h/i"}}).ok);
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "g/h/i"));
}

TEST_F(FsCommands, ListsOneLevelOfEverything) {
  write("b.md", "b");
  write("sub/x.md", "x");
  // Names that start with a dot are part of this listing, unlike the hidden folders in
  // fs_list_all.
  write(".git/HEAD", "ref");
  std::filesystem::create_symlink("b.md", root_ / "link.md");
  // A path that is left out and one that is null both mean the vault root.
  for (const Json& args : {Json::object(), Json{{"path", nullptr}}}) {
    auto reply = call("fs_list", args);
    ASSERT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(listed_paths(reply), (std::vector<std::string>{".git", "b.md", "link.md", "sub"}));
    EXPECT_EQ(reply.value[0]["kind"], "directory");
    EXPECT_EQ(reply.value[2]["kind"], "file");
    // The size is that of the link itself, the 4 bytes of its target "b.md". The file behind it
    // has only 1 byte, so the link was not followed.
    EXPECT_EQ(reply.value[2]["size"], 4);
  }
  EXPECT_EQ(listed_paths(call("fs_list", {{"path", "sub"}})), std::vector<std::string>{"sub/x.md"});
  // The root can be listed by leaving the path out, but not by naming it.
  EXPECT_EQ(call("fs_list", {{"path", "."}}).value,
            error("invalidPath", ". resolves to the vault root"));
  EXPECT_EQ(call("fs_list", {{"path", "b.md"}}).value,
            error("io", "Not a directory (os error 20)"));
}

TEST_F(FsCommands, ListsAllFilesSortedByBytesWithoutHiddenFoldersOrLinks) {
  for (const char* path :
       {"a.md", "B.md", "notes.md", "notes/x.md", ".DS_Store", "notes/.DS_Store", ".git/HEAD",
        ".tarnwick/meta.json", ".tarnwick/.inner/y.json", "notes/.hidden/z.md"})
    write(path, "x");
  // Neither link may show up in the listing: one would bring the notes in twice, the other repeats
  // a.md.
  std::filesystem::create_symlink(root_ / "notes", root_ / "linked-folder");
  std::filesystem::create_symlink(root_ / "a.md", root_ / "linked.md");
  auto reply = call("fs_list_all", Json::object());
  ASSERT_TRUE(reply.ok) << reply.value;
  // The order is by bytes: "." comes before "B", and "B" before "a". As "." also comes before "/",
  // notes.md precedes what is inside notes. Hidden files are listed, while hidden folders are not
  // entered.
  EXPECT_EQ(listed_paths(reply), (std::vector<std::string>{".DS_Store", "B.md", "a.md", "notes.md",
                                                           "notes/.DS_Store", "notes/x.md"}));
  // A hidden folder can be listed when it is asked for by name, but the hidden folder within it is
  // still left out.
  EXPECT_EQ(listed_paths(call("fs_list_all", {{"path", ".tarnwick"}})),
            std::vector<std::string>{".tarnwick/meta.json"});
  EXPECT_EQ(call("fs_list_all", {{"path", "missing"}}).value,
            error("notFound", "No such file or directory (os error 2)"));
}

TEST_F(FsCommands, AnEntryThatVanishesWhileListedDoesNotFailTheListing) {
  write("keep.md", "k");
  // Both threads use this flag, so it is atomic.
  std::atomic<bool> stop = false;
  // Makes and removes files as fast as it can, so that entries disappear between being seen and
  // being examined. Its own removal errors are ignored.
  std::thread churn([&] {
    for (int i = 0; !stop; ++i) {
      const auto name = root_ / "churn" / ("f" + std::to_string(i % 50) + ".tmp");
      std::filesystem::create_directories(name.parent_path());
      std::ofstream(name) << "x";
      std::error_code ignored;
      std::filesystem::remove(name, ignored);
      // Every tenth turn takes the folder away too, so a listing can also lose the folder it is
      // about to enter.
      if (i % 10 == 0)
        std::filesystem::remove_all(root_ / "churn", ignored);
    }
  });
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    // Failures are counted and not asserted here. Leaving the test early would destroy a thread
    // that had not been joined, which ends the program.
    failures += call("fs_list_all", Json::object()).ok ? 0 : 1;
    failures += call("fs_list", Json::object()).ok ? 0 : 1;
  }
  // The flag must be set before the join, or the thread would run on and the join would not
  // return.
  stop = true;
  churn.join();
  EXPECT_EQ(failures, 0);
}

TEST_F(FsCommands, StatAndExistsDescribeEntriesAndRefuseBadPaths) {
  write("a.md", "abc");
  std::filesystem::create_symlink("a.md", root_ / "link.md");
  auto stat = call("fs_stat", {{"path", "a.md"}});
  ASSERT_TRUE(stat.ok);
  EXPECT_EQ(stat.value["path"], "a.md");
  EXPECT_EQ(stat.value["kind"], "file");
  EXPECT_EQ(stat.value["size"], 3);
  EXPECT_GT(stat.value["modifiedAt"].get<std::int64_t>(), 1'600'000'000'000);
  auto link = call("fs_stat", {{"path", "link.md"}});
  EXPECT_EQ(link.value["kind"], "file");
  // Again the link itself is described: 4 bytes for the target name "a.md", against 3 bytes of
  // text in the file.
  EXPECT_EQ(link.value["size"], 4);
  // A missing entry is a normal answer here, null and not an error.
  EXPECT_TRUE(call("fs_stat", {{"path", "missing.md"}}).value.is_null());
  EXPECT_EQ(call("fs_exists", {{"path", "a.md"}}).value, true);
  EXPECT_EQ(call("fs_exists", {{"path", "missing.md"}}).value, false);
  // A path that is not allowed is an error and not false, so false really means that nothing is
  // there.
  EXPECT_EQ(call("fs_exists", {{"path", "/a.md"}}).value,
            error("invalidPath", "/a.md is not relative"));
}

TEST_F(FsCommands, RenameCreatesFoldersAndReplacesTheDestination) {
  write("a.md", "A");
  write("b.md", "B");
  ASSERT_TRUE(call("fs_rename", {{"from", "a.md"}, {"to", "deep/er/a.md"}}).ok);
  EXPECT_EQ(TempDir::read(root_ / "deep/er/a.md"), "A");
  // Both ends are recorded, since a rename changes the old path as well as the new one.
  EXPECT_TRUE(recent().is_recent(root_ / "a.md"));
  EXPECT_TRUE(recent().is_recent(root_ / "deep/er/a.md"));
  // The note b.md already exists; the rename replaces it, and its text "B" is gone.
  ASSERT_TRUE(call("fs_rename", {{"from", "deep/er/a.md"}, {"to", "b.md"}}).ok);
  EXPECT_EQ(TempDir::read(root_ / "b.md"), "A");
  EXPECT_EQ(call("fs_rename", {{"from", "gone.md"}, {"to", "c.md"}}).value,
            error("notFound", "No such file or directory (os error 2)"));
  EXPECT_EQ(call("fs_rename", {{"from", "b.md"}, {"to", ".."}}).value,
            error("invalidPath", ".. would escape the vault root"));
}

TEST_F(FsCommands, DeletesForGoodWithoutFollowingLinks) {
  write("f/a.md", "A");
  write("f/g/b.md", "B");
  write("other/keep.md", "K");
  std::filesystem::create_symlink(root_ / "other", root_ / "to-other");
  // Only the link is deleted. Following it would have emptied the folder "other".
  ASSERT_TRUE(call("fs_delete_permanently", {{"path", "to-other"}}).ok);
  EXPECT_TRUE(std::filesystem::exists(root_ / "other/keep.md"));
  EXPECT_FALSE(std::filesystem::is_symlink(root_ / "to-other"));
  ASSERT_TRUE(call("fs_delete_permanently", {{"path", "f"}}).ok);
  EXPECT_FALSE(std::filesystem::exists(root_ / "f"));
  ASSERT_TRUE(call("fs_delete_permanently", {{"path", "other/keep.md"}}).ok);
  // Here the detail is the path that was asked for, not the system's message that reading or
  // renaming gives.
  EXPECT_EQ(call("fs_delete_permanently", {{"path", "f"}}).value, error("notFound", "f"));
}

TEST_F(FsCommands, RemoveMovesToTheSandboxedTrash) {
  write("trash-me.md", "bye");
  write("folder/inner.md", "bye too");
  ASSERT_TRUE(call("fs_remove", {{"path", "trash-me.md"}}).ok);
  ASSERT_TRUE(call("fs_remove", {{"path", "folder"}}).ok);
  // The Trash is shared by the tests, and a name already taken in it is changed on arrival. The
  // names looked up here must therefore not be trashed by another test.
  const auto trash = sandbox_home() / ".local/share/Trash";
  EXPECT_FALSE(std::filesystem::exists(root_ / "trash-me.md"));
  EXPECT_EQ(TempDir::read(trash / "files/trash-me.md"), "bye");
  EXPECT_EQ(TempDir::read(trash / "files/folder/inner.md"), "bye too");
  // Each trashed entry has a companion file that tells where it came from, which is what a desktop
  // needs to put it back.
  const auto info = TempDir::read(trash / "info/trash-me.md.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("trash-me.md"), std::string::npos);
  EXPECT_TRUE(recent().is_recent(root_ / "trash-me.md"));
  EXPECT_EQ(call("fs_remove", {{"path", "trash-me.md"}}).value, error("notFound", "trash-me.md"));
}

TEST_F(FsCommands, RemoveOnAnotherDiskUsesThatDisksTrash) {
  struct stat home {
  }, shm{};
  // The test only means something if /dev/shm is a different file system from the one that holds
  // the home; otherwise the home Trash would be used and the test is skipped.
  if (::stat(sandbox_home().c_str(), &home) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      home.st_dev == shm.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a disk of its own";
  std::string pattern = "/dev/shm/tarnwick-fs-trash-XXXXXX";
  // mkdtemp puts the name it chose into the string itself, so afterwards pattern holds the real
  // path.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  // Removes the folder on every way out of the test, including a failed ASSERT, which returns
  // early.
  struct Removal {
    std::filesystem::path folder;
    ~Removal() { std::filesystem::remove_all(folder); }
  } removal{root};
  // This Trash lies outside the sandboxed home and may hold other files, so the process number
  // keeps the name apart from those of other runs.
  const std::string name = "to-trash-" + std::to_string(::getpid()) + ".md";
  std::ofstream(root / name) << "bye";
  const auto other = shell_->states().get<vault::VaultRegistry>()->register_root(root)->id;
  auto reply = shell_->invoke("fs_remove", {{"vault", other}, {"path", name}});
  ASSERT_TRUE(reply.ok) << reply.value;
  // On a disk other than the home's, the Trash is a folder at the top of that disk, named after
  // the user's number.
  const auto trash = std::filesystem::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
  EXPECT_FALSE(std::filesystem::exists(root / name));
  EXPECT_EQ(TempDir::read(trash / "files" / name), "bye");
  const auto info = TempDir::read(trash / "info" / (name + ".trashinfo"));
  EXPECT_NE(info.find("Path=" + (root / name).string()), std::string::npos) << info;
  // Removal clears only the vault folder, so the two entries in the disk's Trash are taken out one
  // by one.
  std::filesystem::remove(trash / "files" / name);
  std::filesystem::remove(trash / "info" / (name + ".trashinfo"));
}

TEST_F(FsCommands, RevealAndOpenGoToTheDesktop) {
  write("sub/a.md", "A");
  std::filesystem::create_symlink("sub", root_ / "alias");
  auto& desktop = shell_->app().fake_desktop();
  ASSERT_TRUE(call("fs_reveal", {{"path", "alias/a.md"}}).ok);
  ASSERT_TRUE(call("fs_open_attachment", {{"path", "alias/a.md"}}).ok);
  // Reveal hands over the path with its links resolved, while opening hands over the path under
  // the vault as it was asked for, still through alias.
  const auto canonical = std::filesystem::canonical(root_ / "sub/a.md");
  ASSERT_EQ(desktop.calls().size(), 2u);
  EXPECT_EQ(desktop.calls()[0].what, "reveal");
  EXPECT_EQ(desktop.calls()[0].target, canonical.string());
  EXPECT_EQ(desktop.calls()[1].what, "open_path");
  EXPECT_EQ(desktop.calls()[1].target, (root_ / "alias/a.md").string());
  // A missing file is refused with the path as the detail.
  EXPECT_EQ(call("fs_reveal", {{"path", "b.md"}}).value, error("notFound", "b.md"));
  EXPECT_EQ(call("fs_open_attachment", {{"path", "b.md"}}).value, error("notFound", "b.md"));
  // The failure set here stays in force for both calls below, and its text reaches the caller
  // unchanged as an io error.
  desktop.fail_with("No application is registered as handling this file");
  EXPECT_EQ(call("fs_open_attachment", {{"path", "sub/a.md"}}).value,
            error("io", "No application is registered as handling this file"));
  EXPECT_EQ(call("fs_reveal", {{"path", "sub/a.md"}}).value,
            error("io", "No application is registered as handling this file"));
}

TEST_F(FsCommands, AssetUrlsAdmitExactlyOneFile) {
  // The name has a space, so the test also sees that names are escaped, here as %20.
  write("img 1.png", "png");
  std::filesystem::create_directories(root_ / "folder");
  auto reply = call("fs_asset_url", {{"path", "img 1.png"}});
  ASSERT_TRUE(reply.ok) << reply.value;
  std::string encoded;
  // Walking an absolute path yields "/" first and then each name. The first is skipped and each
  // name gets an encoded slash before it, so /tmp/v becomes %2Ftmp%2Fv. The names are added as
  // they are, so they must not need escaping.
  for (const auto& part : root_)
    if (part != "/")
      encoded += "%2F" + part.string();
  EXPECT_EQ(reply.value, "asset://localhost/" + encoded + "%2Fimg%201.png");
  auto& scope = shell_->app().fake_asset_scope();
  // Only the file itself is let in, not its folder, so no neighbour can be loaded with it.
  EXPECT_EQ(scope.allowed(), std::vector<std::filesystem::path>{root_ / "img 1.png"});
  // The folder exists but cannot be served as an asset, so the answer is the same as for a missing
  // file.
  EXPECT_EQ(call("fs_asset_url", {{"path", "folder"}}).value, error("notFound", "folder"));
  EXPECT_EQ(call("fs_asset_url", {{"path", "none.png"}}).value, error("notFound", "none.png"));
  scope.fail_with("the asset scope is closed");
  EXPECT_EQ(call("fs_asset_url", {{"path", "img 1.png"}}).value,
            error("io", "the asset scope is closed"));
}

TEST_F(FsCommands, SpecialFilesAreNeverOpenedAndStatSaysWhatTheyAre) {
  // A pipe with no writer would hold up a reader that simply opened it, so the type has to be
  // known first.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = root_ / "socket";
  // Room must be left for the zero that ends the path in the fixed array.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Json refused = error("io", "not a regular file");
  for (const char* name : {"pipe", "socket"}) {
    EXPECT_EQ(call("fs_read_text", {{"path", name}}).value, refused) << name;
    EXPECT_EQ(call("fs_read_binary", {{"path", name}}).value, refused) << name;
    // Among several paths the error stands in the entry as one string, with its kind in front.
    EXPECT_EQ(call("fs_read_texts", {{"paths", {name}}}).value[0]["error"],
              "io error: not a regular file")
        << name;
  }
  // A stat names the exact type, whereas the listing below calls both of them files and
  // fs_list_all leaves them out.
  EXPECT_EQ(call("fs_stat", {{"path", "pipe"}}).value["kind"], "fifo");
  EXPECT_EQ(call("fs_stat", {{"path", "socket"}}).value["kind"], "socket");
  auto listed = call("fs_list", Json::object());
  ASSERT_EQ(listed.value.size(), 2u);
  EXPECT_EQ(listed.value[0]["kind"], "file");
  EXPECT_EQ(listed.value[1]["kind"], "file");
  EXPECT_EQ(listed_paths(call("fs_list_all", Json::object())), std::vector<std::string>{});
  ::close(listener);
}

TEST_F(FsCommands, NotesWithNamesUpToTheLimitAreSavedAndRenamed) {
  // With 13 bytes of suffix, 243 is the first length at which the temporary would exceed 255
  // bytes, and 255 is the longest name allowed. Both ends have to work.
  for (const std::size_t length : {243u, 250u, 255u}) {
    // The length counts the whole name, including the three bytes of ".md".
    const std::string name = std::string(length - 3, 'n') + ".md";
    auto written = call("fs_write_text", {{"path", "long/" + name}, {"contents", "long"}});
    ASSERT_TRUE(written.ok) << length << " " << written.value;
    EXPECT_EQ(call("fs_read_text", {{"path", "long/" + name}}).value, "long");
    ASSERT_TRUE(call("fs_rename", {{"from", "long/" + name}, {"to", "renamed/" + name}}).ok);
    // The note exists by now, so this goes through the replacement of a long name and not only its
    // first creation.
    ASSERT_TRUE(call("fs_write_text", {{"path", "renamed/" + name}, {"contents", "again"}}).ok);
    EXPECT_EQ(TempDir::read(root_ / "renamed" / name), "again");
    ASSERT_TRUE(call("fs_remove", {{"path", "renamed/" + name}}).ok) << length;
    // The emptied folders are still there, but this listing holds files only. A leftover temporary
    // would show up in it.
    EXPECT_EQ(listed_paths(call("fs_list_all", Json::object())), std::vector<std::string>{});
  }
}

TEST_F(FsCommands, AFailedWriteLeavesNoFolderItMade) {
  std::string deep;
  // More than 6000 bytes is longer than the system takes for a whole path, though each single name
  // is short.
  while (deep.size() < 6000)
    deep += "d/";
  write("kept/old.md", "old");
  // This single name exceeds the 255 bytes allowed. It fails only at the last step, when
  // new/deeper may already have been made and has to be taken back.
  const std::string too_long(300, 'n');
  const std::pair<std::string, Json> failing[] = {
      {deep + "note.md", error("io", "File name too long (os error 36)")},
      {"new/deeper/" + too_long, error("io", "File name too long (os error 36)")},
      {"kept/new/" + too_long, error("io", "File name too long (os error 36)")},
  };
  // Writing, making a folder and renaming all make missing parents, so each is tried with every
  // path and must give the same error.
  for (const auto& [path, expected] : failing) {
    EXPECT_EQ(call("fs_write_text", {{"path", path}, {"contents", "x"}}).value, expected);
    EXPECT_EQ(call("fs_create_directory", {{"path", path}}).value, expected);
    EXPECT_EQ(call("fs_rename", {{"from", "kept/old.md"}, {"to", path}}).value, expected);
  }
  EXPECT_EQ(listed_paths(call("fs_list", Json::object())), std::vector<std::string>{"kept"});
  // The failed renames must leave the note where it was, and the folder "new" made beside it must
  // be gone.
  EXPECT_EQ(listed_paths(call("fs_list", {{"path", "kept"}})),
            std::vector<std::string>{"kept/old.md"});
}

}  // namespace
}  // namespace tarnwick::fs
