// The window shell's side of the window, web view, monitor and process
// commands on GTK (private to this folder).
#pragma once

#include "tarnwick/platform/plugins/window_shell.h"

namespace tarnwick::platform::gtk {

// Declares the GTK implementation of the plugins' window shell interface. It holds nothing but a
// reference to the GtkShell, through which its methods find windows and displays by label, so the
// forward declaration is enough here.
class GtkShell;

// Results tell failure apart by type: an empty optional or false means no answer, while
// std::expected carries a message for the caller.
class GtkWindowShell final : public plugins::WindowShell {
 public:
  explicit GtkWindowShell(GtkShell& shell) : shell_(shell) {}

  std::optional<plugins::WindowFacts> window(std::string_view label) override;
  bool toggle_maximize(std::string_view label) override;
  std::expected<void, std::string> start_dragging(std::string_view label) override;
  std::optional<plugins::PixelSize> webview_size(std::string_view label) override;
  std::optional<plugins::PixelPosition> webview_position(std::string_view label) override;
  void toggle_devtools(std::string_view label) override;
  std::vector<plugins::MonitorInfo> monitors(std::string_view label) override;
  std::optional<plugins::MonitorInfo> primary_monitor(std::string_view label) override;
  std::expected<std::optional<plugins::MonitorInfo>, std::string> current_monitor(
      std::string_view label) override;
  std::optional<plugins::PixelPosition> cursor_position(std::string_view label) override;
  void restart() override;

 private:
  // Not owned: the shell must outlive this object.
  GtkShell& shell_;
};

}  // namespace tarnwick::platform::gtk
