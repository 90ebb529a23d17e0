// The texts of parameters that cannot be taken.
#include "tarnwick/command/json_args.h"

namespace tarnwick::command {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string raw_body_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string unmanaged_state_reason(std::string_view command, std::string_view type) {
  return "state " + std::string(type) + " is not managed, so command " + std::string(command) +
         " cannot run";
}

}  // namespace tarnwick::command
