// Binds the code-hosting client's commands and "open_url".
#pragma once

#include "tarnwick/command/table.h"

namespace tarnwick::github {

void register_github_commands(command::CommandTable& table);

}  // namespace tarnwick::github
