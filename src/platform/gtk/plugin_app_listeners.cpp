// The application plugin's listeners, kept in the calling window's record.
// No application-level event is raised on this platform, so the registry is
// only ever filled and emptied.
#include "plugin_app_listeners.h"

namespace tarnwick::platform::gtk {

std::expected<json::Json, std::string> app_listener_command(GtkShell& shell, WindowRecord& caller,
                                                            std::string_view command,
                                                            const json::Json& args) {
  if (command == "register_listener")
    return plugins::register_app_listener(caller.app_listeners, args,
                                          shell.bridge().next_listener_id());
  if (command == "remove_listener")
    return plugins::remove_app_listener(caller.app_listeners, args);
  return std::unexpected(std::string());
}

}  // namespace tarnwick::platform::gtk
