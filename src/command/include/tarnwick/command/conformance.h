// Checks bound commands against the command list.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/command/table.h"

namespace tarnwick::command {

// Every difference between a bound command and its row of the command list
// (class, JSON arguments in order with their forms and optionality, state
// objects and handles, result and error forms); empty when it conforms.
std::vector<std::string> conformance_problems(const BoundCommand& command);

// Names of the command list that the table does not bind (yet).
std::vector<std::string> unbound_commands(const CommandTable& table);

}  // namespace tarnwick::command
