// The shell's own plugin commands through the command table: application
// details, paths, the opener, the restart, and the window, web view and
// monitor queries over a scripted window shell, with the failures in the
// wording the pages know.
#include "tarnwick/platform/plugins/shell_commands.h"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "tarnwick/command/table.h"
#include "tarnwick/platform/plugins/window_shell.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::platform::plugins {
namespace {

using json::Json;

// Windows, monitors and a pointer as a test sets them.
class ScriptedWindowShell final : public WindowShell {
 public:
  // Keyed by window label. The transparent std::less<> lets a string_view be looked up without
  // building a std::string.
  std::map<std::string, WindowFacts, std::less<>> windows;
  // Kept apart from `windows`, so a window can exist while its web view has no position.
  std::map<std::string, PixelPosition, std::less<>> view_positions;
  std::vector<MonitorInfo> screens;
  std::optional<MonitorInfo> primary;
  std::optional<MonitorInfo> showing;  // the monitor every window is on
  std::optional<PixelPosition> pointer;
  // The log of actions in the order they arrive; plain queries leave no entry, so a test can
  // compare the whole vector.
  std::vector<std::string> calls;

  std::optional<WindowFacts> window(std::string_view label) override {
    auto it = windows.find(label);
    return it == windows.end() ? std::nullopt : std::optional(it->second);
  }
  bool toggle_maximize(std::string_view label) override {
    // Logged before the label is checked, so an attempt on an unknown window shows up in the log
    // as well. start_dragging does the reverse and logs only windows that exist.
    calls.push_back("maximize " + std::string(label));
    return windows.contains(label);
  }
  std::expected<void, std::string> start_dragging(std::string_view label) override {
    if (!windows.contains(label))
      return std::unexpected(std::string("window not found"));
    calls.push_back("drag " + std::string(label));
    return {};
  }
  std::optional<PixelSize> webview_size(std::string_view label) override {
    // The web view has no size of its own here: it fills the window's inner size, and an unknown
    // label gives nullopt.
    auto facts = window(label);
    return facts ? std::optional(facts->inner_size) : std::nullopt;
  }
  std::optional<PixelPosition> webview_position(std::string_view label) override {
    auto it = view_positions.find(label);
    return it == view_positions.end() ? std::nullopt : std::optional(it->second);
  }
  void toggle_devtools(std::string_view label) override {
    calls.push_back("devtools " + std::string(label));
  }
  // The label is ignored: each window sees the same screens, primary monitor and pointer.
  std::vector<MonitorInfo> monitors(std::string_view) override { return screens; }
  std::optional<MonitorInfo> primary_monitor(std::string_view) override { return primary; }
  // Has three outcomes to keep apart: an error for an unknown window, an empty optional for a
  // known window that is on no monitor yet, and the monitor itself.
  std::expected<std::optional<MonitorInfo>, std::string> current_monitor(
      std::string_view label) override {
    if (!windows.contains(label))
      return std::unexpected(std::string("window not found"));
    return showing;
  }
  std::optional<PixelPosition> cursor_position(std::string_view) override { return pointer; }
  void restart() override { calls.push_back("restart"); }
};

// GoogleTest builds a new fixture for each test, so the scripted shell, its log and the fake
// desktop start fresh every time.
class ShellPluginCommands : public ::testing::Test {
 protected:
  ShellPluginCommands() {
    states.manage(std::make_shared<ShellDetails>(
        ShellDetails{"1.4.0", "Tarnwick", "com.tarnwick.app", "2.40.5"}));
    // Aliasing an empty shared_ptr gives a pointer that owns nothing, so releasing it never
    // deletes the `shell` member. The type is spelled out as WindowShell so that the state is
    // managed as the interface and not as the scripted class.
    states.manage(std::shared_ptr<WindowShell>(std::shared_ptr<void>(), &shell));
    register_shell_plugin_commands(table);
  }

  // The reply to `name` with `args` from the page of `window`, as JSON
  // {"ok": …, "value": …} for one-line comparisons.
  Json call(std::string name, Json args = Json::object(), std::string window = "main") {
    // The reply writes to this local promise by reference. That holds because future.get() below
    // does not return until the reply has come, on whichever thread it is given. A second reply
    // would make set_value throw.
    std::promise<Json> answer;
    auto future = answer.get_future();
    command::ReplyHandle reply([&answer](bool ok, Json value) {
      answer.set_value(Json{{"ok", ok}, {"value", std::move(value)}});
    });
    // A failed expectation does not leave the helper, so a command that is never answered would
    // block in get() instead of failing quickly.
    EXPECT_TRUE(table.dispatch(command::Invocation{std::move(name), std::move(args),
                                                   std::move(window), std::move(reply)}));
    return future.get();
  }

  // ok and failed build the same two-key object that call returns, so a whole reply is checked
  // with one comparison.
  static Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
  static Json failed(std::string text) { return Json{{"ok", false}, {"value", std::move(text)}}; }

  struct Case {
    std::string command;
    Json args;
    Json expected;
  };
  // Cases run in order against the same fixture, as the page of "main", so their side effects add
  // up and can be checked after the run.
  void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command + " " + json::dump(c.args));
      EXPECT_EQ(call(c.command, c.args), c.expected);
    }
  }

  // Members are built in this order and destroyed in reverse. The shell must come before `states`,
  // which holds a pointer to it without owning it, and the table comes last because it is built
  // from the three members above it.
  ScriptedWindowShell shell;
  command::ManagedState states;
  // The third folder is left out on purpose: it makes appLog a known directory name without a
  // folder, which fails differently from an unknown name such as music.
  tarnwick::testing::HeadlessApp app{{"/data/app", "/cache/app", std::nullopt}};
  tasks::TaskPool pool{1, 1};
  command::CommandTable table{states, app, pool};
};

TEST_F(ShellPluginCommands, ApplicationDetailsAndPaths) {
  const Json no_args = Json::object();
  // Among the edge cases: null arguments do for a command that needs none, an absolute part
  // discards the parts before it in join, and resolving "/x", "y", ".." keeps the trailing slash.
  // In basename, an `ext` that is not a string is ignored, and a name that consists only of the
  // extension is kept whole.
  run({
      {"plugin:app|version", no_args, ok("1.4.0")},
      {"plugin:app|name", Json(nullptr), ok("Tarnwick")},
      {"plugin:app|identifier", no_args, ok("com.tarnwick.app")},
      {"plugin:app|toolkit_version", no_args, ok("2.40.5")},
      {"plugin:app|supports_multiple_windows", no_args, ok(true)},
      {"plugin:path|resolve_directory", {{"directory", "appData"}}, ok("/data/app")},
      {"plugin:path|resolve_directory", {{"directory", "appCache"}}, ok("/cache/app")},
      {"plugin:path|resolve_directory",
       {{"directory", "appLog"}},
       failed("the folder `appLog` is unknown")},
      {"plugin:path|resolve_directory",
       {{"directory", "music"}},
       failed("unknown directory `music`")},
      {"plugin:path|resolve_directory",
       {{"directory", 3}},
       failed("invalid args `directory`: expected a string")},
      {"plugin:path|join", {{"paths", {"/notes", "a/../b", "c.md"}}}, ok("/notes/b/c.md")},
      {"plugin:path|join", {{"paths", {"a", "/abs"}}}, ok("/abs")},
      {"plugin:path|join", {{"paths", "a"}}, failed("invalid args `paths`: expected an array")},
      {"plugin:path|join", {{"paths", {"a", 1}}}, failed("invalid args `paths`: expected strings")},
      {"plugin:path|resolve", {{"paths", {"/x", "y", ".."}}}, ok("/x/")},
      {"plugin:path|normalize", {{"path", "/a/./b//../c"}}, ok("/a/c")},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, ok(false)},
      {"plugin:path|is_absolute", {{"path", "/a"}}, ok(true)},
      {"plugin:path|dirname", {{"path", "/notes/a.md"}}, ok("/notes")},
      {"plugin:path|extname", {{"path", "/notes/a.tar.gz"}}, ok("gz")},
      {"plugin:path|extname", {{"path", "/notes/README"}}, failed("the path has no extension")},
      {"plugin:path|basename", {{"path", "/notes/a.md"}}, ok("a.md")},
      {"plugin:path|basename", {{"path", "/notes/a.md"}, {"ext", ".md"}}, ok("a")},
      {"plugin:path|basename", {{"path", "/notes/.md"}, {"ext", ".md"}}, ok(".md")},
      {"plugin:path|basename", {{"path", "/notes/a.md"}, {"ext", 5}}, ok("a.md")},
      {"plugin:path|dirname", Json(nullptr), failed("invalid args `path`: expected a string")},
  });
  // A relative path resolves against the working folder.
  EXPECT_EQ(call("plugin:path|resolve", {{"paths", {"rel"}}}),
            ok((std::filesystem::current_path() / "rel").string()));
}

TEST_F(ShellPluginCommands, OpenerOpensOnlyItsSchemesAndRestartIsAnsweredFirst) {
  run({
      {"plugin:opener|open_url", {{"url", "https://example.org/a"}}, ok(nullptr)},
      {"plugin:opener|open_url",
       {{"url", "file:///etc/passwd"}},
       failed("Not allowed to open url file:///etc/passwd")},
      {"plugin:opener|open_url", Json::object(), failed("invalid args `url`: expected a string")},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/notes/a.md"}}, ok(nullptr)},
  });
  const auto calls = app.fake_desktop().calls();
  // Four cases ran but only two may reach the desktop: the file URL and the call without a URL
  // must be turned down earlier. This is an ASSERT because the lines below index into the list.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what + " " + calls[0].target, "open_uri https://example.org/a");
  EXPECT_EQ(calls[1].what + " " + calls[1].target, "reveal /notes/a.md");
  // From here the fake desktop fails with this text. Getting it back for the mailto address shows
  // both that the scheme is let through and that the desktop's own error reaches the page
  // unchanged.
  app.fake_desktop().fail_with("no handler");
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "mailto:a@b.c"}}), failed("no handler"));

  EXPECT_EQ(call("plugin:process|restart"), ok(nullptr));
  // The scripted restart only records itself, so the process lives on to check it. The full
  // comparison also shows that the opener commands left no entry in the window shell's log.
  EXPECT_EQ(shell.calls, std::vector<std::string>{"restart"});
}

TEST_F(ShellPluginCommands, WindowQueriesAnswerTheCallerOrTheLabelledWindow) {
  // The two windows set different flags, so an answer taken from the wrong window would show. Only
  // "main" is focused and resizable, while "vault-1" is minimized, maximized and fullscreen at
  // once, a mix chosen for coverage.
  WindowFacts main;
  main.title = "Notes";
  main.focused = true;
  main.resizable = true;
  main.visible = true;
  main.scale = 2;
  // Already in physical pixels: the replies carry 2200 x 1400 as it stands, not multiplied by the
  // scale of 2.
  main.inner_size = {2200, 1400};
  main.outer_size = {2200, 1440};
  main.position = {40, 60};
  WindowFacts vault;
  vault.title = "Vault";
  vault.dark = true;
  vault.minimized = true;
  vault.closable = true;
  vault.decorated = true;
  vault.enabled = true;
  vault.fullscreen = true;
  vault.always_on_top = true;
  vault.maximized = true;
  shell.windows = {{"main", main}, {"vault-1", vault}};
  shell.view_positions = {{"main", {0, 48}}};
  app.open_window("vault-1");  // "main" is open from the start

  const Json other = {{"label", "vault-1"}};
  const Json none = Json::object();
  // The label picks the window, and one that is not a string counts as absent. Both inner_position
  // and outer_position answer with the single `position` fact. is_maximizable is true for "main",
  // which sets resizable, and false for "vault-1", which does not.
  run({
      {"plugin:window|title", none, ok("Notes")},
      {"plugin:window|title", other, ok("Vault")},
      {"plugin:window|title", {{"label", 7}}, ok("Notes")},  // no label: the caller
      {"plugin:window|title", {{"label", "vault-9"}}, failed("window not found")},
      {"plugin:window|theme", none, ok("light")},
      {"plugin:window|theme", other, ok("dark")},
      {"plugin:window|is_focused", none, ok(true)},
      {"plugin:window|is_focused", other, ok(false)},
      {"plugin:window|is_maximized", other, ok(true)},
      {"plugin:window|is_minimized", other, ok(true)},
      {"plugin:window|is_fullscreen", other, ok(true)},
      {"plugin:window|is_always_on_top", other, ok(true)},
      {"plugin:window|is_visible", none, ok(true)},
      {"plugin:window|is_resizable", none, ok(true)},
      {"plugin:window|is_decorated", other, ok(true)},
      {"plugin:window|is_closable", other, ok(true)},
      {"plugin:window|is_enabled", other, ok(true)},
      {"plugin:window|is_minimizable", other, ok(true)},
      {"plugin:window|is_maximizable", none, ok(true)},
      {"plugin:window|is_maximizable", other, ok(false)},
      {"plugin:window|scale_factor", none, ok(2.0)},
      {"plugin:window|inner_size", none, ok({{"width", 2200}, {"height", 1400}})},
      {"plugin:window|outer_size", none, ok({{"width", 2200}, {"height", 1440}})},
      {"plugin:window|inner_position", none, ok({{"x", 40}, {"y", 60}})},
      {"plugin:window|outer_position", none, ok({{"x", 40}, {"y", 60}})},
      {"plugin:window|internal_toggle_maximize", other, ok(nullptr)},
      {"plugin:window|internal_toggle_maximize", {{"label", "gone"}}, failed("window not found")},
      {"plugin:window|start_dragging", none, ok(nullptr)},
      {"plugin:window|start_dragging", {{"label", "gone"}}, failed("window not found")},
      {"plugin:window|get_all_windows", none, ok({"main", "vault-1"})},
      {"plugin:webview|get_all_webviews", none,
       ok({{{"windowLabel", "main"}, {"label", "main"}},
           {{"windowLabel", "vault-1"}, {"label", "vault-1"}}})},
      {"plugin:webview|webview_size", none, ok({{"width", 2200}, {"height", 1400}})},
      {"plugin:webview|webview_position", none, ok({{"x", 0}, {"y", 48}})},
      {"plugin:webview|internal_toggle_devtools", none, ok(nullptr)},
  });
  // "maximize gone" is present because the scripted shell logs that attempt before its check; the
  // refused drag of "gone" is absent.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"maximize vault-1", "maximize gone", "drag main",
                                                   "devtools main"}));
}

TEST_F(ShellPluginCommands, MonitorsAndThePointer) {
  // The work area is 32 shorter than the frame, so the lookup at y 799.9 below succeeds only if it
  // goes by the frame.
  const MonitorInfo left{"left", {0, 0, 1280, 800}, {0, 0, 1280, 768}, 1};
  // At scale 2 this covers physical x from 2560 up to 3840 and y from 0 up to 800. The left
  // monitor ends at 1280, so x from 1280 up to 2560 belongs to no monitor.
  const MonitorInfo scaled{std::nullopt, {1280, 0, 640, 400}, {1280, 0, 640, 400}, 2};
  shell.screens = {left, scaled};
  // Default facts are enough, since current_monitor only asks whether the label exists.
  shell.windows = {{"main", WindowFacts{}}};
  // Expected values come from monitor_json itself, so these cases check which monitor is chosen
  // and not how it is written.
  const Json left_json = monitor_json(left);
  const Json scaled_json = monitor_json(scaled);
  // First round, with primary, showing and pointer still unset: the two monitor queries answer
  // null as a success, while a missing pointer is a failure. Coordinates may be fractional or
  // negative, but a number given as a string is refused, and an array of arguments is refused as a
  // whole.
  run({
      {"plugin:window|available_monitors", Json::object(), ok({left_json, scaled_json})},
      {"plugin:window|primary_monitor", Json::object(), ok(nullptr)},
      {"plugin:window|current_monitor", Json::object(), ok(nullptr)},  // not shown yet
      {"plugin:window|current_monitor", {{"label", "gone"}}, failed("window not found")},
      {"plugin:window|cursor_position", Json::object(), failed("there is no pointer")},
      {"plugin:window|monitor_from_point", {{"x", 1279.5}, {"y", 799.9}}, ok(left_json)},
      {"plugin:window|monitor_from_point", {{"x", 1280}, {"y", 0}}, ok(nullptr)},  // a gap
      {"plugin:window|monitor_from_point", {{"x", 2560}, {"y", 799}}, ok(scaled_json)},
      {"plugin:window|monitor_from_point", {{"x", -1.5}, {"y", 1e3}}, ok(nullptr)},
      {"plugin:window|monitor_from_point",
       {{"y", 1}},
       failed("invalid args `x` for command `monitor_from_point`: missing field `x`")},
      {"plugin:window|monitor_from_point",
       {{"x", 1}, {"y", "2"}},
       failed("invalid args `y` for command `monitor_from_point`: invalid type: string \"2\", "
              "expected f64")},
      {"plugin:window|monitor_from_point", Json::array(),
       failed("invalid args for command `monitor_from_point`: invalid type: sequence, expected "
              "a map")},
  });
  // Second round: the same three queries now find something. The pointer is passed on as it is,
  // already in physical pixels.
  shell.primary = left;
  shell.showing = scaled;
  shell.pointer = PixelPosition{2600, 10};
  run({
      {"plugin:window|primary_monitor", Json::object(), ok(left_json)},
      {"plugin:window|current_monitor", Json::object(), ok(scaled_json)},
      {"plugin:window|cursor_position", Json::object(), ok({{"x", 2600}, {"y", 10}})},
  });
}

}  // namespace
}  // namespace tarnwick::platform::plugins
