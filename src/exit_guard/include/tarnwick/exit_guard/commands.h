// The quit guard's commands.
#pragma once

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::exit_guard {

void register_exit_guard_commands(command::CommandTable& table);

}  // namespace tarnwick::exit_guard
