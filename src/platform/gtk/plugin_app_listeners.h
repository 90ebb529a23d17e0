// The application plugin's listener commands on GTK (private to this folder).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "gtk_shell.h"

namespace tarnwick::platform::gtk {

// "register_listener" and "remove_listener" on the caller's own registry.
// Fails with an empty text for any other command.
std::expected<json::Json, std::string> app_listener_command(GtkShell& shell, WindowRecord& caller,
                                                            std::string_view command,
                                                            const json::Json& args);

}  // namespace tarnwick::platform::gtk
