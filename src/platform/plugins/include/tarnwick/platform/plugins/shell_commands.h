// The shell's own plugin commands bound in the command table: application
// details, paths, the opener, the process restart, and the window, web view
// and monitor queries (the latter through the managed `WindowShell`).
#pragma once

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::platform::plugins {

void register_shell_plugin_commands(command::CommandTable& table);

}  // namespace tarnwick::platform::plugins
