// The order in which start-up registers state and binds commands.
#include "tarnwick/shell/registration.h"

namespace tarnwick::shell {

std::expected<void, std::string> register_managed_state(platform::App& /*app*/,
                                                        command::ManagedState& /*states*/) {
  return {};
}

void register_commands(command::CommandTable& table) {
  register_shell_commands(table);
}

}  // namespace tarnwick::shell
