// The window shell on Linux (GTK 3 + WebKitGTK): the application object, its
// windows and web views, the application scheme serving the embedded front
// end, the page bridge carrying commands and events, and the shell's own
// plugins. No GTK or WebKit type appears here.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "tarnwick/assets/frontend_assets.h"
#include "tarnwick/command/managed_state.h"
#include "tarnwick/command/table.h"
#include "tarnwick/config/app_configuration.h"
#include "tarnwick/config/command_authority.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/platform/app_dirs.h"

namespace tarnwick::platform::gtk {

// What the context thread builds from the configuration.
struct ShellContext {
  const config::AppConfiguration* configuration = nullptr;
  const config::PackageDetails* package = nullptr;
  config::CommandAuthority authority;
  assets::FrontendAssets assets;
  // The icon of every window: RGBA rows of `icon_size` pixels, living for
  // the whole run.
  std::span<const std::uint8_t> icon;
  int icon_size = 0;
  // Whether the page may open the web inspector ("internal_toggle_devtools");
  // development builds only.
  bool developer_tools = false;
};

// The answer to a terminate request (the Quit item, SIGINT/SIGTERM, the end
// of the session): quit now, do not quit, or wait for
// `App::reply_to_terminate`.
enum class TerminateReply { now, cancel, later };

// What a terminate request ends in: the application quits, or it quits and
// starts again (the page's restart, after an update).
enum class TerminateCause { quit, restart };

// The shell's handlers, each called on the main thread.
struct ShellHandlers {
  // A click on one of the application's own menu items, by id, with the
  // window the person was in (none when no window is open).
  std::function<void(App&, std::optional<std::string_view> window, std::string_view id)> menu_event;
  // Every window event.
  std::function<void(App&, command::ManagedState&, WindowEvent&)> window_event;
  // A terminate request; without a handler the application quits at once.
  std::function<TerminateReply(App&, command::ManagedState&, TerminateCause)> terminate;
  // The setup step, once, at the first Ready event, after the configured
  // windows exist; an error is fatal.
  std::function<std::expected<void, std::string>(App&, command::ManagedState&)> setup;
  // Files handed over by the desktop, as URIs, at the first launch (after
  // setup) and at every later one (a second instance passes them on).
  std::function<void(App&, command::ManagedState&, const std::vector<std::string>& uris)>
      files_opened;
  // Binds the application's commands; called right after a successful setup.
  std::function<void(command::CommandTable&)> commands;
};

struct ShellResult {
  int status = 0;
  bool restart = false;  // the page asked for a restart
};

// Fatal start-up problems, with the text written to standard error.
struct ShellError {
  std::string message;
};

// Builds the application and runs its event loop on the calling (main)
// thread until the application ends.
std::expected<ShellResult, ShellError> run_window_shell(ShellContext context,
                                                        ShellHandlers handlers, AppDirs dirs,
                                                        int argc, char** argv);

}  // namespace tarnwick::platform::gtk
