// The two cloud-folder commands in the command table.
#pragma once

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::sync::environment {

void register_cloud_folder_commands(command::CommandTable& table);

}  // namespace tarnwick::sync::environment
