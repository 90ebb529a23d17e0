// The updater plugin's commands from the page. Each runs on the blocking pool;
// the download's progress events go to the calling page's channel, the
// callback id it passed as "onEvent", before the command's reply. An offered
// update is held for the page in the shell's resource table like its other
// objects, so its "rid" never collides with theirs, "plugin:resources|close"
// lets go of it and a page that goes frees it.
#include <memory>

#include "gtk_shell.h"
#include "object_host.h"
#include "tarnwick/updater/updater.h"

namespace tarnwick::platform::gtk {
namespace {

// Runs the page's callback `id` with `value` in the window `label`, if it
// still exists.
void run_page_callback(GtkShell& shell, const std::string& label, std::uint64_t id,
                       const json::Json& value) {
  shell.run_on_main([&shell, label, id, value] { shell.bridge().run_callback(label, id, value); });
}

// An update offer held for a page; the updater forgets it when it is freed.
class HeldUpdate final : public objects::Resource {
 public:
  static constexpr std::string_view expected_name = "an update";
  HeldUpdate(std::weak_ptr<updater::UpdaterPlugin> plugin, std::uint64_t rid)
      : plugin_(std::move(plugin)), rid_(rid) {}
  ~HeldUpdate() override {
    if (auto plugin = plugin_.lock())
      plugin->forget(rid_);
  }
  std::string_view kind_name() const override { return "update"; }
  std::uint64_t rid() const { return rid_; }

 private:
  std::weak_ptr<updater::UpdaterPlugin> plugin_;
  std::uint64_t rid_;
};

// The page's arguments with the resource id of its held update replaced by
// the updater's own id.
std::expected<json::Json, std::string> with_updater_rid(GtkShell& shell, const json::Json& args) {
  auto rid = updater::rid_argument(args);
  if (!rid)
    return std::unexpected(rid.error().display());
  auto held = shell.objects().objects().table().get<HeldUpdate>(*rid);
  if (!held)
    return std::unexpected(std::move(held.error()));
  json::Json out = args;
  out["rid"] = (*held)->rid();
  return out;
}

// A check's offer held for the window `label`, its "rid" the table's id.
json::Json hold_offer(GtkShell& shell, const std::shared_ptr<updater::UpdaterPlugin>& plugin,
                      const std::string& label, json::Json offer) {
  if (!offer.is_object() || !offer.contains("rid") || !offer["rid"].is_number_unsigned())
    return offer;
  auto held = std::make_shared<HeldUpdate>(plugin, offer["rid"].get<std::uint64_t>());
  if (shell.find_window(label) == nullptr)
    return offer;  // the page is gone; `held` lets go of the offer at once
  offer["rid"] = shell.objects().objects().table().add(std::move(held), label);
  return offer;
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
  json::Json plugin_args = args;
  if (command != "check") {
    auto translated = with_updater_rid(shell, args);
    if (!translated) {
      reply(false, json::Json(translated.error()));
      return true;
    }
    plugin_args = std::move(*translated);
  }
  auto shared_reply = std::make_shared<PageReply>(std::move(reply));
  shell.pool().spawn_blocking([&shell, plugin, command = std::string(command),
                               args = std::move(plugin_args), channel, label = caller.label,
                               shared_reply] {
    updater::ProgressSink progress;
    if (channel)
      progress = [&shell, label, id = *channel](const json::Json& event) {
        run_page_callback(shell, label, id, event);
      };
    auto result = plugin->run_command(command, args, progress);
    shell.run_on_main([&shell, plugin, label, shared_reply, result = std::move(result)] {
      if (result)
        (*shared_reply)(true, hold_offer(shell, plugin, label, *result));
      else
        (*shared_reply)(false, json::Json(result.error().display()));
    });
  });
  return true;
}

}  // namespace tarnwick::platform::gtk
