// What the shell's window, web view, monitor and process commands ask of the
// window shell, free of any toolkit, and the records they answer with. Sizes
// and positions are physical pixels (logical ones times the scale factor).
// The window shell implements it and registers it as managed state; tests
// replace it. Main thread only.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/json/json.h"
#include "tarnwick/platform/plugins/monitors.h"

namespace tarnwick::platform::plugins {

struct PixelSize {
  static constexpr std::string_view json_name = "PixelSize";
  int width = 0;
  int height = 0;
  json::Json to_json() const;
  bool operator==(const PixelSize&) const = default;
};

struct PixelPosition {
  static constexpr std::string_view json_name = "PixelPosition";
  int x = 0;
  int y = 0;
  json::Json to_json() const;
  bool operator==(const PixelPosition&) const = default;
};

// "dark" or "light".
struct Theme {
  static constexpr std::string_view json_name = "Theme";
  bool dark = false;
  json::Json to_json() const { return json::Json(dark ? "dark" : "light"); }
};

// One monitor, answered in physical pixels (monitor_json).
struct Monitor {
  static constexpr std::string_view json_name = "Monitor";
  MonitorInfo info;
  json::Json to_json() const { return monitor_json(info); }
};

// A window's web view; each window has one, under the window's label.
struct WebviewRef {
  static constexpr std::string_view json_name = "WebviewRef";
  std::string label;
  json::Json to_json() const;
};

// The application's identity as the application plugin answers it.
struct ShellDetails {
  static constexpr std::string_view state_name = "ShellDetails";
  std::string version;
  std::string name;
  std::string identifier;
  std::string toolkit_version;  // the web view's "major.minor.micro"
};

// One window as the window plugin's queries see it.
struct WindowFacts {
  std::string title;
  bool dark = false;  // the theme of its chrome
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool visible = false;
  bool resizable = false;
  bool decorated = false;
  bool closable = false;
  bool enabled = false;
  int scale = 1;
  PixelSize inner_size;  // of its web view
  PixelSize outer_size;
  PixelPosition position;
};

class WindowShell {
 public:
  static constexpr std::string_view state_name = "WindowShell";
  virtual ~WindowShell() = default;

  // The window `label`; nullopt when there is none.
  virtual std::optional<WindowFacts> window(std::string_view label) = 0;
  // Maximises a resizable window, or restores a maximised one; false when
  // there is no window `label`.
  virtual bool toggle_maximize(std::string_view label) = 0;
  // Moves the window `label` with the pointer until the button is released.
  // Fails with "window not found" or "no pointer to drag with".
  virtual std::expected<void, std::string> start_dragging(std::string_view label) = 0;
  // The web view of window `label`; nullopt when there is none.
  virtual std::optional<PixelSize> webview_size(std::string_view label) = 0;
  // Where the web view of window `label` sits in its window; nullopt when
  // there is none.
  virtual std::optional<PixelPosition> webview_position(std::string_view label) = 0;
  // Opens the web inspector of window `label`, or closes it when open;
  // nothing where the build has no developer tools.
  virtual void toggle_devtools(std::string_view label) = 0;

  // The monitors of the display that shows window `label` (the default
  // display when it is gone).
  virtual std::vector<MonitorInfo> monitors(std::string_view label) = 0;
  virtual std::optional<MonitorInfo> primary_monitor(std::string_view label) = 0;
  // The monitor that shows window `label`: none while it is not shown yet;
  // fails with "window not found".
  virtual std::expected<std::optional<MonitorInfo>, std::string> current_monitor(
      std::string_view label) = 0;
  // The pointer; nullopt when the display has none.
  virtual std::optional<PixelPosition> cursor_position(std::string_view label) = 0;

  // Ends this run and starts the application again, once the command that
  // asked has been answered and every window has saved (the same round as a
  // quit; a window that answers no keeps the application running).
  virtual void restart() = 0;
};

}  // namespace tarnwick::platform::plugins
