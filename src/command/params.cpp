// Reasons for parameters that cannot be taken.
#include "tarnwick/command/params.h"

namespace tarnwick::command {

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

namespace detail {

std::expected<const Json*, std::string> payload_member(const CallContext& context,
                                                       std::string_view key) {
  const auto* object = std::get_if<Json>(&context.invocation.payload);
  if (object == nullptr)
    return std::unexpected(raw_body_reason(context.invocation.name, key));
  if (!object->is_object())
    return nullptr;
  auto it = object->find(key);
  if (it == object->end())
    return nullptr;
  return &*it;
}

}  // namespace detail
}  // namespace tarnwick::command
