// The twelve state-store commands in the command table.
#pragma once

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::sync::state_store {

void register_sync_state_commands(command::CommandTable& table);

}  // namespace tarnwick::sync::state_store
