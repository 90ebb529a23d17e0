/*
 * Pins down what CommandAuthority grants: the size and order of the list, the share of each
 * plugin, and the answer for a command, window and page origin together. split_plugin_command()
 * takes names such as "plugin:dialog|open" apart and is also used to count the grants per plugin.
 * The remaining tests cover the URLs the opener accepts and the glob matcher. The expected counts
 * must change together with the grant list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tarnwick/config/command_authority.h"
#include "tarnwick/config/glob.h"

namespace tarnwick::config {
namespace {

TEST(CommandAuthority, GrantsExactly103CommandsInByteOrder) {
  const auto granted = CommandAuthority::granted_commands();
  EXPECT_EQ(granted.size(), 103u);
  EXPECT_TRUE(std::is_sorted(granted.begin(), granted.end()));
  std::map<std::string, int> per_plugin;
  for (auto name : granted)
    per_plugin[split_plugin_command(name)->plugin]++;
  // The counts add up to the 103 above. Comparing whole maps also catches a plugin that should
  // have no grant at all.
  const std::map<std::string, int> expected = {
      {"app", 8},     {"dialog", 3},  {"event", 4},   {"image", 5},     {"menu", 22},
      {"opener", 2},  {"path", 8},    {"process", 1}, {"resources", 1}, {"tray", 12},
      {"updater", 4}, {"webview", 4}, {"window", 29}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(CommandAuthority, ResolvesByWindowPatternAndOrigin) {
  const CommandAuthority authority;
  struct Case {
    const char* command;
    const char* window;
    Context page;
    bool granted;
  };
  // "vault-" is granted because the star may match nothing, while "mainx" fails because a pattern
  // must cover the whole label. A remote page is refused even in a window where the local page is
  // allowed.
  const Case cases[] = {
      {"plugin:dialog|open", "main", Context::local, true},
      {"plugin:dialog|open", "vault-3", Context::local, true},
      {"plugin:dialog|open", "vault-", Context::local, true},
      {"plugin:dialog|open", "settings", Context::local, false},
      {"plugin:dialog|open", "main", Context::remote, false},
      {"plugin:dialog|open", "mainx", Context::local, false},
      {"plugin:process|restart", "main", Context::local, true},
      {"plugin:process|exit", "main", Context::local, false},
      {"plugin:window|start_dragging", "main", Context::local, true},
      {"plugin:window|internal_toggle_maximize", "main", Context::local, true},
      {"plugin:window|set_title", "main", Context::local, false},
      {"plugin:window|minimize", "main", Context::local, false},
      {"plugin:window|close", "main", Context::local, false},
      {"plugin:webview|clear_all_browsing_data", "main", Context::local, false},
      {"plugin:updater|check", "vault-1", Context::local, true},
      {"fs_write_text", "main", Context::local, false},
  };
  // An empty result from resolve() means refusal.
  for (const auto& c : cases)
    EXPECT_EQ(!authority.resolve(c.command, c.window, c.page).empty(), c.granted)
        << c.command << " in " << c.window;
  EXPECT_EQ(CommandAuthority::not_allowed_text("plugin:dialog|open"),
            "Command plugin:dialog|open not allowed by ACL");
  EXPECT_EQ(CommandAuthority::not_found_text("open"), "Command open not found");
}

TEST(CommandAuthority, SplitsPluginCommands) {
  EXPECT_EQ(split_plugin_command("plugin:dialog|open")->plugin, "dialog");
  // Text after a second bar is dropped, so the command is "open" and not "open|extra".
  EXPECT_EQ(split_plugin_command("plugin:dialog|open|extra")->command, "open");
  // Both the "plugin:" prefix and the bar are required; without either there is no result.
  EXPECT_FALSE(split_plugin_command("dialog|open"));
  EXPECT_FALSE(split_plugin_command("plugin:dialog"));
}

TEST(CommandAuthority, OpenerScope) {
  for (const char* url : {"https://example.org/a", "http://x", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(CommandAuthority::opener_allows(url)) << url;
  for (const char* url : {"file:///etc/passwd", "ftp://x", "javascript:alert(1)", "HTTPS://x"})
    EXPECT_FALSE(CommandAuthority::opener_allows(url)) << url;
}

TEST(Glob, StarsMatchAnyRun) {
  EXPECT_TRUE(glob_match("vault-*", "vault-12"));
  EXPECT_TRUE(glob_match("vault-*", "vault-"));
  EXPECT_FALSE(glob_match("vault-*", "vault"));
  EXPECT_TRUE(glob_match("*", ""));
  // The stars may take "X" and "YbZ", or "XbY" and "Z". Without the final "c", as in the next
  // check, no split works.
  EXPECT_TRUE(glob_match("a*b*c", "aXbYbZc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXbYbZ"));
  EXPECT_FALSE(glob_match("main", "main2"));
}

}  // namespace
}  // namespace tarnwick::config
