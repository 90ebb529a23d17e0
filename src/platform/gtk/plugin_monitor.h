// The window plugin's monitor and cursor queries on GTK (private to this
// folder).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "gtk_shell.h"

namespace tarnwick::platform::gtk {

// "available_monitors", "current_monitor" (of the window `label`, else of the
// caller), "primary_monitor", "monitor_from_point" and "cursor_position".
// Fails with an empty text for any other command.
std::expected<json::Json, std::string> monitor_command(GtkShell& shell, WindowRecord& caller,
                                                       std::string_view command,
                                                       const json::Json& args);

}  // namespace tarnwick::platform::gtk
