// The dialog plugin's commands: read on the main thread, shown through the
// dialog service from the blocking pool, answered on the main thread.
#include "plugin_dialog.h"

#include <exception>
#include <memory>

#include "tarnwick/platform/plugins/dialog_plugin.h"

namespace tarnwick::platform::gtk {

bool handle_dialog_command(GtkShell& shell, WindowRecord& caller, std::string_view command,
                           const json::Json& args, PageReply reply) {
  auto call = plugins::read_dialog_call(command, args, caller.label);
  if (!call) {
    if (call.error().empty())
      return false;
    reply(false, json::Json(call.error()));
    return true;
  }
  auto shared_reply = std::make_shared<PageReply>(std::move(reply));
  shell.pool().spawn_blocking([&shell, call = std::move(*call), shared_reply] {
    std::expected<json::Json, std::string> answer;
    try {
      answer = plugins::run_dialog_call(shell.dialogs(), call);
    } catch (const std::exception& error) {
      answer = std::unexpected(std::string("the dialog failed: ") + error.what());
    }
    shell.run_on_main([shared_reply, answer = std::move(answer)]() mutable {
      if (answer)
        (*shared_reply)(true, std::move(*answer));
      else
        (*shared_reply)(false, json::Json(answer.error()));
    });
  });
  return true;
}

}  // namespace tarnwick::platform::gtk
