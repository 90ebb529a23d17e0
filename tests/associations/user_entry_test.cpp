// The user entry's command, read back and started by GIO, the desktop's own
// reader: the program's path comes out whole, whatever it holds; a path with
// a "%" (which GIO looks for before it undoubles it) included.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tarnwick/associations/user_entry.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::associations {
namespace {

// The lines a file holds, once it exists (within 20 seconds).
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the script finish
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(UserDesktopEntry, GioReadsAndStartsTheProgram) {
  testing::TempDir temp;
  const std::string uri = "file:///notes/a%20b.md";
  for (const std::string folder : {"plain/bin", "a b/build", "50% done/build", "%U and %%/x",
                                   "$HOME/\"quoted\"/back\\slash/`tick`/it's"}) {
    SCOPED_TRACE(folder);
    // GIO hides an entry whose program does not exist. This one writes what
    // it was started with beside itself.
    const auto program = temp.path() / folder / "tarnwick";
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.ran\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto file = temp.path() / "com.tarnwick.app.desktop";
    std::ofstream(file) << user_desktop_entry(program);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_NE(info, nullptr) << user_desktop_entry(program);
    EXPECT_TRUE(g_app_info_supports_uris(G_APP_INFO(info)));
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error))
        << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    g_object_unref(info);
    // GIO hands a local file's URI on as its path.
    EXPECT_EQ(lines_of(program.string() + ".ran"),
              (std::vector<std::string>{program.string(), "/notes/a b.md"}));
  }
}

}  // namespace
}  // namespace tarnwick::associations
