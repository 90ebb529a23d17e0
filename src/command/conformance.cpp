// Comparison of bound commands with the command list.
#include "tarnwick/command/conformance.h"

#include <algorithm>

namespace tarnwick::command {

// Compares commands bound in the program with the command list, in both directions.
// conformance_problems finds the command's row by name and gathers one text per mismatch, so an
// empty result means agreement, while unbound_commands names the rows that have no binding.
// Neither changes its input.
std::vector<std::string> conformance_problems(const BoundCommand& command) {
  std::vector<std::string> problems;
  const WireCommand* row = find_wire_command(command.name);
  // Without a row there is nothing to compare with, so this is the sole problem reported.
  if (row == nullptr)
    return {"`" + command.name + "` is not in the command list"};
  auto problem = [&](std::string text) { problems.push_back(command.name + ": " + text); };

  if (row->cls != command.cls)
    problem(row->cls == Class::sync ? "must be synchronous" : "must be asynchronous");

  std::vector<const ParamInfo*> json_params;
  std::vector<std::string> handles;
  for (const auto& param : command.params) {
    if (param.sort == ParamInfo::Sort::json) {
      json_params.push_back(&param);
    } else if (param.sort != ParamInfo::Sort::check) {
      // Parameters of the check sort are left out of both lists and never affect the result.
      handles.push_back(param.form);
    }
  }
  if (json_params.size() != row->args.size()) {
    problem("takes " + std::to_string(json_params.size()) + " JSON arguments, the list has " +
            std::to_string(row->args.size()));
  }
  // Stops at the shorter list, so a differing count cannot read past the end: with 3 bound and 2
  // listed, two pairs are compared. JSON arguments must match by position.
  for (std::size_t i = 0; i < std::min(json_params.size(), row->args.size()); ++i) {
    const auto& bound = *json_params[i];
    const auto& wire = row->args[i];
    if (bound.key != wire.key || bound.form != wire.form || bound.optional != wire.optional) {
      problem("argument " + std::to_string(i + 1) + " is \"" + bound.key + "\": " + bound.form +
              (bound.optional ? ", optional" : "") + "; the list has \"" + std::string(wire.key) +
              "\": " + std::string(wire.form) + (wire.optional ? ", optional" : ""));
    }
  }

  std::vector<std::string> listed(row->states.begin(), row->states.end());
  // Sorting both sides makes the order of handles irrelevant, but a repeated one still counts: two
  // of a form do not match one.
  std::sort(listed.begin(), listed.end());
  std::sort(handles.begin(), handles.end());
  if (listed != handles)
    problem("takes other state objects or handles than the list");

  if (command.result_form != row->result)
    problem("answers " + command.result_form + ", the list has " + std::string(row->result));
  if (command.error_form != row->error)
    problem("fails with " + command.error_form + ", the list has " + std::string(row->error));
  return problems;
}

std::vector<std::string> unbound_commands(const CommandTable& table,
                                          std::span<const WireCommand> rows) {
  std::vector<std::string> out;
  for (const auto& row : rows)
    if (table.find(row.name) == nullptr)
      out.emplace_back(row.name);
  return out;
}

}  // namespace tarnwick::command
