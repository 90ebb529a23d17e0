// The GIO desktop services in a sandboxed session: HOME, the XDG folders and
// the session bus all point into a scratch folder, a test application handles
// the "tarnwick-test" scheme and folders, and the Trash is the sandbox's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tarnwick/platform/gio/desktop.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::platform::gio {
namespace {

using testing::TempDir;

// Points the process's environment into a scratch folder and sets up a test application there. The
// constructor writes a shell script, a desktop entry that runs it and a mimeapps.list that makes
// it the default. The script logs what it is opened with, which is how the tests see what GIO
// launched.
class Sandbox {
 public:
  Sandbox() {
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_ / "no-bus").string()).c_str(), 1);
    std::filesystem::create_directories(home_ / "data/applications");
    std::filesystem::create_directories(home_ / "config");
    const auto opener = home_ / "opener.sh";
    // Each launch appends its first argument as one line, so the newlines in the log count the
    // launches.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log().string() << "'\n";
    ::chmod(opener.c_str(), 0755);
    // %u hands the script one URI as $1; inode/directory is the type of a folder, so the same
    // script also serves reveal.
    std::ofstream(home_ / "data/applications/tarnwick-test-opener.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" << opener.string()
        << " %u\nMimeType=x-scheme-handler/tarnwick-test;inode/directory;\nNoDisplay=true\n";
    std::ofstream(home_ / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/tarnwick-test=tarnwick-test-opener.desktop\n"
           "inode/directory=tarnwick-test-opener.desktop\n";
  }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path log() const { return home_ / "opened.log"; }

  // Waits until the opener has logged `count` lines; answers the log.
  std::string wait_for_lines(std::size_t count) const {
    // After ten seconds the log is returned as it stands, so a launch that never comes fails the
    // caller's check and does not hang the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      text = TempDir::read(log());
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= count)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
  }

 private:
  TempDir temp_;
  // Bound to what temp_ returns, so it must stay declared after temp_: members are initialised in
  // that order.
  const std::filesystem::path& home_ = temp_.path();
};

// One sandbox for the process, made before GLib reads the environment.
Sandbox& sandbox() {
  static Sandbox instance;
  return instance;
}
// Initialised at namespace scope, so the sandbox does not wait for the first test that asks for
// it.
const Sandbox& sandbox_ready = sandbox();

TEST(FsGioDesktop, TrashMovesFilesAndFoldersIntoTheUsersTrash) {
  const auto& home = sandbox().home();
  std::filesystem::create_directories(home / "vault/folder");
  std::ofstream(home / "vault/note.md") << "note";
  std::ofstream(home / "vault/folder/inner.md") << "inner";
  GioDesktop desktop;
  ASSERT_TRUE(desktop.trash(home / "vault/note.md"));
  ASSERT_TRUE(desktop.trash(home / "vault/folder"));
  EXPECT_FALSE(std::filesystem::exists(home / "vault/note.md"));
  const auto trash = home / "data/Trash";
  EXPECT_EQ(TempDir::read(trash / "files/note.md"), "note");
  EXPECT_EQ(TempDir::read(trash / "files/folder/inner.md"), "inner");
  const auto info = TempDir::read(trash / "info/note.md.trashinfo");
  // The info file percent-encodes Path, so this plain match relies on a scratch path without
  // characters that need escaping.
  EXPECT_NE(info.find("Path=" + (home / "vault/note.md").string()), std::string::npos) << info;

  // A second note of the same name gets a name of its own in the Trash.
  std::ofstream(home / "vault/note.md") << "again";
  ASSERT_TRUE(desktop.trash(home / "vault/note.md"));
  // note.md, folder and the renamed second note make three; the iterator does not descend, so
  // inner.md is not counted.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(trash / "files"),
                          std::filesystem::directory_iterator()),
            3);

  auto missing = desktop.trash(home / "vault/missing.md");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

TEST(FsGioDesktop, OpensUrisWithTheirDefaultApplication) {
  GioDesktop desktop;
  ASSERT_TRUE(desktop.open_uri("tarnwick-test://open/me"));
  EXPECT_NE(sandbox().wait_for_lines(1).find("tarnwick-test://open/me\n"), std::string::npos);
  auto unknown = desktop.open_uri("tarnwick-unhandled://x");
  ASSERT_FALSE(unknown);
  EXPECT_FALSE(unknown.error().empty());
}

TEST(FsGioDesktop, RevealWithoutAFileManagerOpensTheFolder) {
  const auto& home = sandbox().home();
  std::filesystem::create_directories(home / "reveal/sub");
  std::ofstream(home / "reveal/sub/a.md") << "a";
  // The tests share one log, so its lines are counted first: after one earlier launch `before` is
  // 1 and the wait is for 2.
  const auto earlier = TempDir::read(sandbox().log());
  const auto before = std::count(earlier.begin(), earlier.end(), '\n');
  GioDesktop desktop;
  // The bus address names a socket the sandbox never creates, so no file manager can be asked and
  // the folder's default application is opened.
  auto shown = desktop.reveal(home / "reveal/sub/a.md");
  ASSERT_TRUE(shown) << shown.error();
  const auto log = sandbox().wait_for_lines(static_cast<std::size_t>(before) + 1);
  EXPECT_NE(log.find((home / "reveal/sub").string() + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarnwick::platform::gio
