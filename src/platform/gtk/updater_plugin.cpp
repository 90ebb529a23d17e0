// The updater plugin's commands from the page. Each runs on the blocking pool;
// the download's progress events go to the calling page's channel, the
// callback id it passed as "onEvent", before the command's reply.
#include <memory>

#include "gtk_shell.h"
#include "tarnwick/updater/updater.h"

namespace tarnwick::platform::gtk {
namespace {

// Runs the page's callback `id` with `value` in the window `label`, if it
// still exists.
void run_page_callback(GtkShell& shell, const std::string& label, std::uint64_t id,
                       const json::Json& value) {
  std::string script = "window.__TARNWICK__&&window.__TARNWICK__.runCallback(" +
                       std::to_string(id) + "," + json::dump(value) + ");";
  shell.run_on_main([&shell, label, script = std::move(script)] {
    if (auto* record = shell.find_window(label))
      webkit_web_view_evaluate_javascript(record->view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  });
}

}  // namespace

bool handle_updater_command(GtkShell& shell, WindowRecord& caller, std::string_view command,
                            const json::Json& args, PageReply reply) {
  auto plugin = shell.states().shared<updater::UpdaterPlugin>();
  if (!plugin || !updater::UpdaterPlugin::is_command(command))
    return false;
  std::optional<std::uint64_t> channel;
  if (auto on_event = args.find("onEvent");
      on_event != args.end() && on_event->is_number_unsigned())
    channel = on_event->get<std::uint64_t>();
  auto shared_reply = std::make_shared<PageReply>(std::move(reply));
  shell.pool().spawn_blocking([&shell, plugin, command = std::string(command), args, channel,
                               label = caller.label, shared_reply] {
    updater::ProgressSink progress;
    if (channel)
      progress = [&shell, label, id = *channel](const json::Json& event) {
        run_page_callback(shell, label, id, event);
      };
    auto result = plugin->run_command(command, args, progress);
    shell.run_on_main([shared_reply, result = std::move(result)] {
      if (result)
        (*shared_reply)(true, *result);
      else
        (*shared_reply)(false, json::Json(result.error().display()));
    });
  });
  return true;
}

}  // namespace tarnwick::platform::gtk
