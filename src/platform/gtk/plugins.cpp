// The shell's plugin commands that the command table does not bind, reached
// only after the granted-command table allowed them for the calling window:
// the pages' objects.
#include "gtk_shell.h"
#include "object_host.h"

namespace tarnwick::platform::gtk {

bool handle_plugin_command(GtkShell& shell, WindowRecord& caller, std::string_view plugin,
                           std::string_view command, const json::Json& args, PageReply reply) {
  auto outcome = shell.objects().objects().handle(plugin, command, args, caller.label);
  if (!outcome)
    return false;  // no plugin takes this command
  if (*outcome)
    reply(true, std::move(**outcome));
  else
    reply(false, json::Json(outcome->error()));
  return true;
}

}  // namespace tarnwick::platform::gtk
