// The plugin commands the page bridge serves itself, bound in the command
// table: the event plugin ("plugin:event|listen", "unlisten", "emit",
// "emit_to") and the application plugin's listeners ("plugin:app|
// register_listener", "remove_listener"). Each takes the PageBridge as
// managed state.
#pragma once

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::platform::bridge {

void register_bridge_commands(command::CommandTable& table);

}  // namespace tarnwick::platform::bridge
