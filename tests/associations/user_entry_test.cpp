// The user entry's command, read back by GIO, the desktop's own reader: the
// program's path comes out whole, whatever it holds. (A "%" is doubled as the
// format asks, but GIO looks for the program before it undoubles it, so a
// path with "%" is not tried here.)
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tarnwick/associations/user_entry.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::associations {
namespace {

TEST(UserDesktopEntry, GioReadsTheProgramBack) {
  testing::TempDir temp;
  for (const std::string folder :
       {"plain/bin", "a b/build", "$HOME/\"quoted\"/back\\slash/`tick`/it's"}) {
    SCOPED_TRACE(folder);
    // GIO hides an entry whose program does not exist.
    const auto program = temp.path() / folder / "tarnwick";
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto file = temp.path() / "com.tarnwick.app.desktop";
    std::ofstream(file) << user_desktop_entry(program);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_NE(info, nullptr);
    // The command as GIO splits it to start the program.
    char* command = g_desktop_app_info_get_string(info, "Exec");
    ASSERT_NE(command, nullptr);
    char** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(command, nullptr, &argv, nullptr)) << command;
    EXPECT_EQ(std::string(argv[0]), program.string()) << command;
    EXPECT_EQ(std::string(argv[1] != nullptr ? argv[1] : ""), "%U") << command;
    g_strfreev(argv);
    g_free(command);
    EXPECT_TRUE(g_app_info_supports_uris(G_APP_INFO(info)));
    g_object_unref(info);
  }
}

}  // namespace
}  // namespace tarnwick::associations
