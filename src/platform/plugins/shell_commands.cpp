// The shell's own plugin commands, read in the wording their pages know:
// application details, paths, the opener, the process restart, and the
// window, web view and monitor queries of the calling window (or of the
// window "label" names).
#include "tarnwick/platform/plugins/shell_commands.h"

#include <glib.h>

#include <filesystem>

#include "tarnwick/command/table.h"
#include "tarnwick/config/command_authority.h"
#include "tarnwick/platform/plugins/window_shell.h"

namespace tarnwick::platform::plugins {
namespace {

using command::CallContext;
using command::CallingWindow;
using command::ParamInfo;
using json::Json;

template <class T>
using Answer = std::expected<T, std::string>;
using Done = std::expected<void, std::string>;

// "paths" of "join" and "resolve": an array of strings.
struct PathPartsArg {
  // Yields the whole list or one error text; a partly read list is never returned.
  Answer<std::vector<std::string>> take(const CallContext& context) const {
    auto found = command::detail::member<command::ApplicationTexts>(context, "paths");
    // The order of the tests matters: the lookup must have succeeded and its pointer be non-null
    // before the value is read. All three failures give the same text.
    if (!found || *found == nullptr || !(*found)->is_array())
      return std::unexpected("invalid args `paths`: expected an array");
    std::vector<std::string> parts;
    // One item that is not a string rejects the call, while an empty array passes and yields no
    // parts.
    for (const auto& item : **found) {
      if (!item.is_string())
        return std::unexpected("invalid args `paths`: expected strings");
      parts.push_back(item.get<std::string>());
    }
    return parts;
  }
  ParamInfo info() const { return {ParamInfo::Sort::json, "paths", "array of strings", false}; }
};

// ---- paths ----

Answer<std::string> resolve_directory(platform::App& app, const std::string& which) {
  // Stays unset when the name is known but the system has no such folder, which lets the end of
  // the function tell that case from an unknown name.
  std::optional<std::filesystem::path> path;
  if (which == "home")
    path = g_get_home_dir();
  else if (which == "appData")
    path = app.data_dir();
  else if (which == "appCache")
    path = app.cache_dir();
  else if (which == "appLog")
    path = app.log_dir();
  else if (which == "temp")
    path = g_get_tmp_dir();
  else if (which == "desktop" || which == "document" || which == "download") {
    // Only three names reach this point, so the last arm can stand for "download" without a test.
    // A name added to the condition above needs its own arm here, or it would answer the download
    // folder.
    GUserDirectory dir = which == "desktop"    ? G_USER_DIRECTORY_DESKTOP
                         : which == "document" ? G_USER_DIRECTORY_DOCUMENTS
                                               : G_USER_DIRECTORY_DOWNLOAD;
    // GLib returns NULL for a special folder that is not configured, and a path must not be built
    // from a null pointer.
    if (const char* found = g_get_user_special_dir(dir))
      path = found;
  } else {
    return std::unexpected("unknown directory `" + which + "`");
  }
  // Catches both an unset path and an empty one, so a successful answer is never an empty string.
  if (!path || path->empty())
    return std::unexpected("the folder `" + which + "` is unknown");
  return path->string();
}

// Appends with the path operator, which inserts separators and lets an absolute part discard all
// before it: on a POSIX system {"a", "/b", "c"} gives "/b/c". No parts give an empty path.
std::filesystem::path joined(const std::vector<std::string>& parts) {
  std::filesystem::path out;
  for (const auto& part : parts)
    out /= part;
  return out;
}

// Normalising works on the text alone: {"a", "..", "b"} gives "b" and {"a", ".."} gives ".". The
// disk is not consulted, so a symbolic link followed by ".." is folded like an ordinary folder.
std::string join(const std::vector<std::string>& parts) {
  return joined(parts).lexically_normal().string();
}

// A relative result is anchored at the process's current directory before it is normalised, so
// leading ".." parts can climb out of it. With /home/u current, {"a", "../../b"} gives
// "/home/u/../b" folded to "/home/b" only if "a" is cancelled first: "a" and one ".." cancel, the
// second removes "u".
std::string resolve(const std::vector<std::string>& parts) {
  return std::filesystem::absolute(joined(parts)).lexically_normal().string();
}

// Only the last extension counts: "a.tar.gz" gives "gz". A leading dot starts a name, not an
// extension, so ".profile" fails, while "file." succeeds with an empty string.
Answer<std::string> extname(const std::string& path) {
  auto ext = std::filesystem::path(path).extension().string();
  if (ext.empty())
    return std::unexpected(std::string("the path has no extension"));
  // Drops the leading dot; the check above guarantees there is a character to skip.
  return ext.substr(1);
}

std::string basename(const std::string& path, const std::optional<std::string>& suffix) {
  std::string name = std::filesystem::path(path).filename().string();
  // The name must be longer than the suffix, so stripping never leaves it empty: "notes.txt" with
  // ".txt" gives "notes", but ".txt" with ".txt" stays whole. The comparison is case-sensitive.
  if (suffix && name.size() > suffix->size() && name.ends_with(*suffix))
    name.resize(name.size() - suffix->size());
  return name;
}

// ---- opener and process ----

Done open_url(platform::App& app, const std::string& url) {
  // This check has to come before the desktop call, since a refused address must not be handed on;
  // the refusal repeats the address to the page.
  if (!config::CommandAuthority::opener_allows(url))
    return std::unexpected("Not allowed to open url " + url);
  return app.desktop().open_uri(url);
}

Done reveal_item(platform::App& app, const std::string& path) {
  return app.desktop().reveal(path);
}

// ---- windows and web views ----

std::vector<std::string> all_windows(platform::App& app) {
  return app.window_labels();
}

std::vector<WebviewRef> all_webviews(platform::App& app) {
  std::vector<WebviewRef> views;
  for (auto& label : app.window_labels())
    views.push_back(WebviewRef{std::move(label)});
  return views;
}

// A query of the window "label" names, else of the calling window.
template <class Pick>
auto window_query(Pick pick) {
  // The returned function holds its own copy of `pick`, so it can outlive the call that built it.
  // Its answer type follows from what `pick` returns: one that reads a bool gives Answer<bool>.
  // The facts are fetched anew on every call, and `pick` runs only when the window exists.
  return [pick](const CallingWindow& caller, WindowShell& shell,
                const std::optional<std::string>& label) -> Answer<decltype(pick(WindowFacts{}))> {
    auto facts = shell.window(label.value_or(caller.label));
    if (!facts)
      return std::unexpected(std::string("window not found"));
    return pick(*facts);
  };
}

Done toggle_maximize(const CallingWindow& caller, WindowShell& shell,
                     const std::optional<std::string>& label) {
  // The shell's false means only that the window is missing, so success here does not tell the
  // page whether the window ended up maximised or restored.
  if (!shell.toggle_maximize(label.value_or(caller.label)))
    return std::unexpected(std::string("window not found"));
  return {};
}

Done start_dragging(const CallingWindow& caller, WindowShell& shell,
                    const std::optional<std::string>& label) {
  // The shell's own error passes through unchanged, which keeps a missing window and a missing
  // pointer distinguishable.
  return shell.start_dragging(label.value_or(caller.label));
}

// A page whose window is gone is answered with nothing at all.
PixelSize webview_size(const CallingWindow& caller, WindowShell& shell) {
  // The fallback is a size of 0 by 0, not an error as in the window queries.
  return shell.webview_size(caller.label).value_or(PixelSize{});
}

PixelPosition webview_position(const CallingWindow& caller, WindowShell& shell) {
  // The fallback is the origin, so a page cannot tell a missing view from one placed at 0, 0.
  return shell.webview_position(caller.label).value_or(PixelPosition{});
}

// ---- monitors ----

std::optional<Monitor> as_monitor(std::optional<MonitorInfo> info) {
  // Wraps the monitor so that it can be answered as JSON, keeping "none" as none. The info must
  // still be in logical pixels here, because Monitor::to_json does the scaling: a width of 800 at
  // scale 2 would come out as 3200 if it had been scaled already.
  if (!info)
    return std::nullopt;
  return Monitor{std::move(*info)};
}

std::vector<Monitor> available_monitors(const CallingWindow& caller, WindowShell& shell) {
  std::vector<Monitor> out;
  for (auto& info : shell.monitors(caller.label))
    out.push_back(Monitor{std::move(info)});
  return out;
}

std::optional<Monitor> primary_monitor(const CallingWindow& caller, WindowShell& shell) {
  return as_monitor(shell.primary_monitor(caller.label));
}

Answer<std::optional<Monitor>> current_monitor(const CallingWindow& caller, WindowShell& shell,
                                               const std::optional<std::string>& label) {
  // Three outcomes are kept apart: an error when the window is missing, an empty answer when no
  // monitor shows it yet, and otherwise the monitor.
  auto found = shell.current_monitor(label.value_or(caller.label));
  if (!found)
    return std::unexpected(std::move(found.error()));
  return as_monitor(std::move(*found));
}

std::optional<Monitor> monitor_from_point(const CallingWindow& caller, WindowShell& shell, double x,
                                          double y) {
  // The point is in physical pixels. monitor_containing scales each area just for the comparison
  // and returns the logical record, so the answer is still scaled only once. At scale 2, x = 1000
  // lies inside a monitor at 0 with a logical width of 800, as its physical width is 1600.
  return as_monitor(monitor_containing(shell.monitors(caller.label), Point{x, y}));
}

Answer<PixelPosition> cursor_position(const CallingWindow& caller, WindowShell& shell) {
  auto position = shell.cursor_position(caller.label);
  // A missing pointer is an error rather than a zero position, because 0, 0 is a place the pointer
  // can really be.
  if (!position)
    return std::unexpected(std::string("there is no pointer"));
  return *position;
}

}  // namespace

// Each registration gives the command's name, the function, and then one descriptor per parameter
// in the function's own order. Changing a signature above therefore means changing its descriptors
// here too.
void register_shell_plugin_commands(command::CommandTable& table) {
  using command::AppHandle;
  using command::Arg;
  using command::CallingWindowHandle;
  using command::ExpectArg;
  using command::LooseArg;
  using command::PluginTexts;
  using command::State;
  // The descriptors up to `label` are shared by the registrations below, so renaming an argument
  // here renames it for every command that uses it.
  const State<ShellDetails> details{"details"};
  const State<WindowShell> shell{"shell"};
  const ExpectArg<std::string> path{"path", "a string"};
  // Reaches the functions as an optional string; without a value they fall back to the calling
  // window's label.
  const LooseArg<std::string> label{"label"};

  table.add_sync(
      "plugin:app|version", [](ShellDetails& d) { return d.version; }, details);
  table.add_sync(
      "plugin:app|name", [](ShellDetails& d) { return d.name; }, details);
  table.add_sync(
      "plugin:app|identifier", [](ShellDetails& d) { return d.identifier; }, details);
  table.add_sync(
      "plugin:app|toolkit_version", [](ShellDetails& d) { return d.toolkit_version; }, details);
  table.add_sync("plugin:app|supports_multiple_windows", [] { return true; });

  table.add_sync("plugin:path|resolve_directory", resolve_directory, AppHandle{},
                 ExpectArg<std::string>{"directory", "a string"});
  table.add_sync("plugin:path|join", join, PathPartsArg{});
  table.add_sync("plugin:path|resolve", resolve, PathPartsArg{});
  // Follows the same textual rules as `join`: "a/./b/../c" gives "a/c", and a relative path stays
  // relative.
  table.add_sync(
      "plugin:path|normalize",
      [](const std::string& p) { return std::filesystem::path(p).lexically_normal().string(); },
      path);
  table.add_sync(
      "plugin:path|is_absolute",
      [](const std::string& p) { return std::filesystem::path(p).is_absolute(); }, path);
  // Also purely textual: on a POSIX system "/a/b.txt" gives "/a", a bare "b.txt" gives an empty
  // string, and "/" stays "/".
  table.add_sync(
      "plugin:path|dirname",
      [](const std::string& p) { return std::filesystem::path(p).parent_path().string(); }, path);
  table.add_sync("plugin:path|extname", extname, path);
  // The page's "ext" becomes the `suffix` of basename; it is compared as given, so the page
  // includes the dot if it wants the dot removed.
  table.add_sync("plugin:path|basename", basename, path, LooseArg<std::string>{"ext"});

  table.add_sync("plugin:opener|open_url", open_url, AppHandle{},
                 ExpectArg<std::string>{"url", "a string"});
  table.add_sync("plugin:opener|reveal_item_in_dir", reveal_item, AppHandle{}, path);
  table.add_sync(
      "plugin:process|restart", [](WindowShell& s) { s.restart(); }, shell);

  table.add_sync("plugin:webview|get_all_webviews", all_webviews, AppHandle{});
  table.add_sync("plugin:webview|webview_size", webview_size, CallingWindowHandle{}, shell);
  table.add_sync("plugin:webview|webview_position", webview_position, CallingWindowHandle{}, shell);
  // Takes no label, so a page can toggle the inspector of its own window only.
  table.add_sync(
      "plugin:webview|internal_toggle_devtools",
      [](const CallingWindow& caller, WindowShell& s) { s.toggle_devtools(caller.label); },
      CallingWindowHandle{}, shell);

  table.add_sync("plugin:window|get_all_windows", all_windows, AppHandle{});
  // Capturing by reference is fine for this helper because it is used only while this function
  // runs; what goes into the table is the function from window_query, which holds nothing but
  // `pick`.
  const auto query = [&](std::string_view name, auto pick) {
    table.add_sync(name, window_query(pick), CallingWindowHandle{}, shell, label);
  };
  query("plugin:window|title", [](const WindowFacts& w) { return w.title; });
  // Wrapped in Theme so that the page receives "dark" or "light" instead of a bare boolean.
  query("plugin:window|theme", [](const WindowFacts& w) { return Theme{w.dark}; });
  query("plugin:window|is_focused", [](const WindowFacts& w) { return w.focused; });
  query("plugin:window|is_maximized", [](const WindowFacts& w) { return w.maximized; });
  query("plugin:window|is_minimized", [](const WindowFacts& w) { return w.minimized; });
  query("plugin:window|is_fullscreen", [](const WindowFacts& w) { return w.fullscreen; });
  query("plugin:window|is_always_on_top", [](const WindowFacts& w) { return w.always_on_top; });
  query("plugin:window|is_visible", [](const WindowFacts& w) { return w.visible; });
  query("plugin:window|is_resizable", [](const WindowFacts& w) { return w.resizable; });
  query("plugin:window|is_decorated", [](const WindowFacts& w) { return w.decorated; });
  query("plugin:window|is_closable", [](const WindowFacts& w) { return w.closable; });
  // Every window can be minimised; only a resizable one maximised.
  query("plugin:window|is_minimizable", [](const WindowFacts&) { return true; });
  query("plugin:window|is_maximizable", [](const WindowFacts& w) { return w.resizable; });
  query("plugin:window|is_enabled", [](const WindowFacts& w) { return w.enabled; });
  // Converted to double to match the `scaleFactor` that monitor_json writes.
  query("plugin:window|scale_factor",
        [](const WindowFacts& w) { return static_cast<double>(w.scale); });
  query("plugin:window|inner_size", [](const WindowFacts& w) { return w.inner_size; });
  query("plugin:window|outer_size", [](const WindowFacts& w) { return w.outer_size; });
  query("plugin:window|inner_position", [](const WindowFacts& w) { return w.position; });
  query("plugin:window|outer_position", [](const WindowFacts& w) { return w.position; });
  // Registered directly rather than through `query`, as this and the drag act on the window
  // instead of reading its facts.
  table.add_sync("plugin:window|internal_toggle_maximize", toggle_maximize, CallingWindowHandle{},
                 shell, label);
  table.add_sync("plugin:window|start_dragging", start_dragging, CallingWindowHandle{}, shell,
                 label);

  table.add_sync("plugin:window|available_monitors", available_monitors, CallingWindowHandle{},
                 shell);
  table.add_sync("plugin:window|primary_monitor", primary_monitor, CallingWindowHandle{}, shell);
  table.add_sync("plugin:window|current_monitor", current_monitor, CallingWindowHandle{}, shell,
                 label);
  // Both coordinates are plain doubles with no fallback, unlike the optional label, and "x" must
  // stay before "y" to match the function's parameters.
  table.add_sync("plugin:window|monitor_from_point", monitor_from_point, CallingWindowHandle{},
                 shell, Arg<double, PluginTexts>{"x"}, Arg<double, PluginTexts>{"y"});
  table.add_sync("plugin:window|cursor_position", cursor_position, CallingWindowHandle{}, shell);
}

}  // namespace tarnwick::platform::plugins
