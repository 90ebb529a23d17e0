// The texts of parameters that cannot be taken.
#include "tarnwick/command/json_args.h"

namespace tarnwick::command {

// Builds the refusal texts a page receives when a parameter cannot be taken. The reason functions
// supply only the part after the colon, and invalid_args_text wraps it with key and command. It
// takes the key first, while the reason functions take the command first; swapped string views
// would still compile.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// The reason keeps the command name as passed, so under PluginTexts the wrapper shows the short
// name and this part the full one.
std::string raw_body_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string unmanaged_state_reason(std::string_view command, std::string_view type) {
  return "state " + std::string(type) + " is not managed, so command " + std::string(command) +
         " cannot run";
}

namespace {

// "plugin:app|register_listener" is "register_listener" in the plugins' texts.
std::string_view plugin_command_name(std::string_view command) {
  const auto bar = command.rfind('|');
  // A name without a bar is returned whole. The result views the caller's characters, so it must
  // not outlive them.
  return bar == std::string_view::npos ? command : command.substr(bar + 1);
}

}  // namespace

std::string PluginTexts::not_an_object(std::string_view command, const Json& payload) {
  // Never empty, which is what makes member() and ArgsObject refuse the payload instead of
  // treating its members as absent.
  return "invalid args for command `" + std::string(plugin_command_name(command)) +
         "`: " + json::invalid_type(payload, "a map");
}

std::string PluginTexts::missing(std::string_view command, std::string_view key) {
  // Key "id" of "plugin:app|x" gives "invalid args `id` for command `x`: missing field `id`".
  return invalid_args_text(key, plugin_command_name(command),
                           "missing field `" + std::string(key) + "`");
}

std::string PluginTexts::invalid(std::string_view command, std::string_view key,
                                 std::string_view reason) {
  return invalid_args_text(key, plugin_command_name(command), reason);
}

}  // namespace tarnwick::command
