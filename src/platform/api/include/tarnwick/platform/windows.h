// The window service of the application handle: windows built at run time
// from a window-settings record, the look of a window, and closing (a new
// close request, which the window-event handler may veto) or destroying (no
// new request) a window by label. Called on the main thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tarnwick/config/app_configuration.h"

namespace tarnwick::platform {

class Windows {
 public:
  virtual ~Windows() = default;

  // Builds a window and its web view from `settings` and shows it; the
  // shell's error text when it cannot.
  virtual std::expected<void, std::string> create(const config::WindowSettings& settings) = 0;

  // Sets the window's theme (dark or light) and the opaque background colour
  // of the window and of its web view. Both are that window's own: other
  // windows keep theirs.
  virtual std::expected<void, std::string> set_chrome(std::string_view label, config::Rgba colour,
                                                      bool dark) = 0;

  // Asks the window to close, as its close button does. False when no window
  // has that label.
  virtual bool close(std::string_view label) = 0;
  // Destroys the window without a new close request.
  virtual bool destroy(std::string_view label) = 0;
};

// What the window-event handler is told. For a close request the handler may
// set `prevent_close`; the window then stays. `page_lost`: the window's page
// crashed or was replaced by a reload or navigation.
struct WindowEvent {
  enum class Kind { close_requested, destroyed, focused, unfocused, page_loaded, page_lost };
  Kind kind;
  std::string label;
  bool prevent_close = false;
};

}  // namespace tarnwick::platform
