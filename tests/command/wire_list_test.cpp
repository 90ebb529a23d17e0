// The command list's shape, and every command the application binds checked
// against its row.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "tarnwick/command/conformance.h"
#include "tarnwick/command/wire_list.h"
#include "tarnwick/platform/bridge/commands.h"
#include "tarnwick/platform/objects/commands.h"
#include "tarnwick/platform/plugins/dialog_plugin.h"
#include "tarnwick/platform/plugins/shell_commands.h"
#include "tarnwick/shell/registration.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::command {
namespace {

TEST(WireList, HasEveryCommandOnceWithItsClass) {
  const auto rows = wire_list();
  EXPECT_EQ(rows.size(), 175u);
  std::set<std::string_view> names;
  std::map<int, std::pair<int, int>> per_subsystem;  // sync, async
  for (const auto& row : rows) {
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    auto& [sync, async] = per_subsystem[row.subsystem];
    (row.cls == Class::sync ? sync : async)++;
  }
  // Subsystem 3's text write answers from the pool, so that writes asked for
  // together share their flush to disk instead of holding the main thread.
  const std::map<int, std::pair<int, int>> expected = {
      {1, {10, 4}}, {3, {24, 8}}, {4, {1, 10}}, {5, {0, 92}}, {13, {26, 0}}};
  EXPECT_EQ(per_subsystem, expected);
}

TEST(WireList, KeysAreCamelCaseAndFormsKnown) {
  const std::regex camel("[a-z][a-zA-Z0-9]*");
  const std::regex form(
      "string|boolean|integer 0-255|unsigned integer|array of strings|array of bytes|"
      "[A-Z][A-Za-z]+|array of [A-Z][A-Za-z]+");
  for (const auto& row : wire_list()) {
    for (const auto& arg : row.args) {
      EXPECT_TRUE(std::regex_match(std::string(arg.key), camel)) << row.name << " " << arg.key;
      EXPECT_TRUE(std::regex_match(std::string(arg.form), form)) << row.name << " " << arg.form;
    }
  }
  const auto* history = find_wire_command("git_history");
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->args.size(), 4u);
  EXPECT_EQ(history->args[3].key, "refs");
  EXPECT_TRUE(history->args[3].optional);
  EXPECT_EQ(find_wire_command("fs_stat")->result, "EntryStat or null");
  EXPECT_EQ(find_wire_command("FS_STAT"), nullptr);
}

TEST(WireList, EveryBoundCommandConforms) {
  auto shell = testing::HeadlessShell::start({});
  ASSERT_TRUE(shell) << shell.error();
  // The plugin commands that the shell, the page bridge and the window shell
  // bind in the window shell are checked here too.
  shell::register_updater_plugin_commands((*shell)->table());
  platform::bridge::register_bridge_commands((*shell)->table());
  platform::plugins::register_shell_plugin_commands((*shell)->table());
  platform::plugins::register_dialog_commands((*shell)->table());
  platform::objects::register_object_commands((*shell)->table());
  const auto bound = (*shell)->table().commands();
  EXPECT_FALSE(bound.empty());
  for (const auto* command : bound) {
    for (const auto& problem : conformance_problems(*command))
      ADD_FAILURE() << problem;
  }
  // Every plugin command the page may reach is served by the table.
  EXPECT_EQ(unbound_commands((*shell)->table(), plugin_wire_list()), std::vector<std::string>{});
  const auto unbound = unbound_commands((*shell)->table(), wire_list());
  std::string list;
  for (const auto& name : unbound)
    list += " " + name;
  std::cout << wire_list().size() - unbound.size() << " of " << wire_list().size()
            << " application commands bound; still unbound:" << list << "\n";
}

}  // namespace
}  // namespace tarnwick::command

namespace tarnwick::command {
namespace {

TEST(WireList, ConformanceReportsEveryKindOfDifference) {
  ManagedState states;
  testing::HeadlessApp app{{}};
  tasks::TaskPool pool{1, 1};
  CommandTable table{states, app, pool};
  table.add_async("host_info", [] { return std::string(); });
  table.add_sync(
      "debug_log", [](std::vector<std::uint8_t>) {}, Arg<std::vector<std::uint8_t>>{"lines"});
  table.add_sync(
      "fs_list", [](std::string, std::string) { return std::string(); }, Arg<std::string>{"vault"},
      Arg<std::string>{"path"});
  table.add_sync("not_a_command", [] {});
  // A check of the payload is no argument and no handle of the list's.
  table.add_sync(
      "plugin:app|supports_multiple_windows", [] { return true; }, ArgsObject<PluginTexts>{});

  using Problems = std::vector<std::string>;
  const std::pair<std::string_view, Problems> cases[] = {
      {"host_info",
       {"host_info: must be synchronous", "host_info: answers string, the list has HostInfo"}},
      {"debug_log",
       {R"(debug_log: argument 1 is "lines": array of bytes; the list has "lines": array of strings)",
        "debug_log: takes other state objects or handles than the list"}},
      {"fs_list",
       {R"(fs_list: argument 2 is "path": string; the list has "path": string, optional)",
        "fs_list: takes other state objects or handles than the list",
        "fs_list: answers string, the list has array of EntryStat",
        "fs_list: fails with none, the list has FsError"}},
      {"not_a_command", {"`not_a_command` is not in the command list"}},
      {"plugin:app|supports_multiple_windows", {}},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(conformance_problems(*table.find(name)), expected) << name;
}

}  // namespace
}  // namespace tarnwick::command
