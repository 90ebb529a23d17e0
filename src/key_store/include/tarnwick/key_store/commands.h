// Binds the key-store commands: "key_store_set", "key_store_get",
// "key_store_delete", "key_store_list_accounts".
#pragma once

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::key_store {

void register_key_store_commands(command::CommandTable& table);

}  // namespace tarnwick::key_store
