// Binds the code-hosting client's commands and "open_url".
#pragma once

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::github {

void register_github_commands(command::CommandTable& table);

}  // namespace tarnwick::github
