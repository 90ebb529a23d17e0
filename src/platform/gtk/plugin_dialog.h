// The dialog plugin on GTK (private to this folder).
#pragma once

#include <string_view>

#include "gtk_shell.h"

namespace tarnwick::platform::gtk {

// "message", "open" and "save": the arguments are read at once (a bad one is
// answered at once); the dialog, modal to the calling window, is waited for
// on the blocking pool and answered through `reply` on the main thread. False
// when the plugin has no such command.
bool handle_dialog_command(GtkShell& shell, WindowRecord& caller, std::string_view command,
                           const json::Json& args, PageReply reply);

}  // namespace tarnwick::platform::gtk
