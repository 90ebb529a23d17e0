// The application handle: what commands may ask of the running application
// (its folders, its windows, events to the pages, the main thread, the platform
// services). The window shell implements it; the headless test shell implements it for
// tests and tools.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <expected>

#include "tarnwick/json/json.h"
#include "tarnwick/platform/asset_scope.h"
#include "tarnwick/platform/clipboard.h"
#include "tarnwick/platform/desktop.h"
#include "tarnwick/platform/dialogs.h"
#include "tarnwick/platform/menu_bar.h"
#include "tarnwick/platform/windows.h"

namespace tarnwick::platform {

class App {
 public:
  virtual ~App() = default;

  // The application's data, cache and log folders; empty when they cannot be
  // determined. Nothing is created here.
  virtual std::optional<std::filesystem::path> data_dir() const = 0;
  virtual std::optional<std::filesystem::path> cache_dir() const = 0;
  virtual std::optional<std::filesystem::path> log_dir() const = 0;

  // Labels of the open windows.
  virtual std::vector<std::string> window_labels() const = 0;

  // Sends an event to the pages of all windows, or of one window by label.
  // Callable from any thread. False when it could not be sent.
  virtual bool emit(std::string_view event, const json::Json& payload) = 0;
  virtual bool emit_to(std::string_view label, std::string_view event,
                       const json::Json& payload) = 0;

  // Brings a window to the front and gives it the focus; nothing when it is
  // gone. Callable from any thread.
  virtual void present_window(std::string_view label) = 0;
  // Destroys a window without a new close request (so the quit guard is not
  // asked again). Callable from any thread; a window that is gone is ignored.
  virtual void destroy_window(std::string_view label) = 0;
  // Gives the deferred answer to the pending terminate request: quit when
  // `proceed`, keep running otherwise. Callable from any thread.
  virtual void reply_to_terminate(bool proceed) = 0;

  // Sets `bar` as the application's menu in place of the current one (main
  // thread). Fails with the window shell's message; the old bar then stays.
  virtual std::expected<void, std::string> install_menu(const MenuBar& bar) = 0;

  // Native dialogs (call from the blocking pool only), the desktop's open,
  // reveal and Trash services, and the web view's asset scope.
  virtual Dialogs& dialogs() = 0;
  virtual Desktop& desktop() = 0;
  virtual AssetScope& asset_scope() = 0;
  // The general clipboard (main thread only).
  virtual Clipboard& clipboard() = 0;

  // Runs `task` on the main thread, later (or at once when called there).
  // Callable from any thread.
  virtual void run_on_main(std::function<void()> task) = 0;

  // The window service; use it on the main thread only.
  virtual Windows& windows() = 0;
};

}  // namespace tarnwick::platform
