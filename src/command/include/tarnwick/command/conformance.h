// Checks bound commands against the command list.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tarnwick/command/table.h"

namespace tarnwick::command {

// Every difference between a bound command and its row of the command list
// (class, JSON arguments in order with their forms and optionality, state
// objects and handles, result and error forms); empty when it conforms.
std::vector<std::string> conformance_problems(const BoundCommand& command);

// Names of `rows` (the application's commands, or the shell's plugin
// commands) that the table does not bind.
std::vector<std::string> unbound_commands(const CommandTable& table,
                                          std::span<const WireCommand> rows);

}  // namespace tarnwick::command
