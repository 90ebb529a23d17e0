/*
 * Checks the host_info command through a headless shell, and the os-release reader beneath it on
 * small files written to a temporary folder. The first test holds for whatever system it runs on,
 * since it compares osVersion with current_os_version.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tarnwick/shell/host_info.h"
#include "tarnwick/testing/headless_shell.h"
#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::shell {
namespace {

TEST(HostInfo, RepliesItsFourMembersInOrder) {
  auto shell = testing::HeadlessShell::start({});
  ASSERT_TRUE(shell);
  auto reply = (*shell)->invoke("host_info", {{"ignored", "anything"}});
  ASSERT_TRUE(reply.ok);
  std::vector<std::string> keys;
  for (auto it = reply.value.begin(); it != reply.value.end(); ++it)
    keys.push_back(it.key());
  // Comparing a list of keys, not a set, pins the order of the members too.
  EXPECT_EQ(keys, (std::vector<std::string>{"os", "arch", "version", "osVersion"}));
  EXPECT_EQ(reply.value["os"], "linux");
  EXPECT_EQ(reply.value["version"], "1.0.4");
  EXPECT_FALSE(reply.value["arch"].get<std::string>().empty());
  EXPECT_EQ(reply.value["osVersion"].is_null(), !current_os_version().has_value());
}

TEST(HostInfo, ReadsTheDistributionFromOsRelease) {
  testing::TempDir temp;
  const auto path = temp / "os-release";
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  };
  // The name comes from NAME and VERSION_ID, not PRETTY_NAME: the first case gives "Debian
  // GNU/Linux 12" without "(bookworm)". Without a version the name stands alone; without a name
  // there is no value.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\nID=debian\n",
       "Debian GNU/Linux 12"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"# comment\nNAME='Arch Linux'\n", "Arch Linux"},
      {"NAME=\"Quoted \\\"Name\\\"\"\nVERSION_ID=  \"1.2\"  \n", "Quoted \"Name\" 1.2"},
      {"ID=unknown\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(path) << c.text;
    EXPECT_EQ(os_version_from(path), c.expected) << c.text;
  }
  EXPECT_EQ(os_version_from(path), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::shell
