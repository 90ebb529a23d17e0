// The updater plugin's commands from the page, bound when the setup step added
// the plugin. Each runs on the blocking pool; the download's progress events
// go to the calling page's channel, the callback id it passed as "onEvent",
// before the command's reply. An offered update is held for the page in the
// shell's resource table like its other objects, so its "rid" never collides
// with theirs, "plugin:resources|close" lets go of it and a page that goes
// frees it.
#include <algorithm>
#include <memory>

#include "tarnwick/command/table.h"
#include "tarnwick/platform/bridge/page_bridge.h"
#include "tarnwick/platform/objects/shell_objects.h"
#include "tarnwick/shell/registration.h"
#include "tarnwick/updater/updater.h"

namespace tarnwick::shell {
namespace {

using platform::objects::ShellObjects;
using updater::UpdaterPlugin;

// An update offer held for a page; the updater forgets it when it is freed.
class HeldUpdate final : public platform::objects::Resource {
 public:
  static constexpr std::string_view expected_name = "an update";
  HeldUpdate(std::weak_ptr<UpdaterPlugin> plugin, std::uint64_t rid)
      : plugin_(std::move(plugin)), rid_(rid) {}
  ~HeldUpdate() override {
    if (auto plugin = plugin_.lock())
      plugin->forget(rid_);
  }
  std::string_view kind_name() const override { return "update"; }
  std::uint64_t rid() const { return rid_; }

 private:
  std::weak_ptr<UpdaterPlugin> plugin_;
  std::uint64_t rid_;
};

// The updater's own id of the update the page holds as `rid`.
std::expected<std::uint64_t, std::string> updater_rid(ShellObjects& objects, std::uint64_t rid) {
  auto held = objects.table().get<HeldUpdate>(rid);
  if (!held)
    return std::unexpected(std::move(held.error()));
  return (*held)->rid();
}

// Progress events for the page's channel `on_event`, if it gave one.
updater::ProgressSink progress_to(platform::bridge::PageBridge& bridge, const std::string& label,
                                  std::optional<std::uint64_t> on_event) {
  if (!on_event)
    return {};
  return [&bridge, label, id = *on_event](const json::Json& event) {
    bridge.post_callback(label, id, event);
  };
}

std::expected<std::optional<updater::UpdateOffer>, std::string> check(
    const command::CallingWindow& window, UpdaterPlugin& plugin, ShellObjects& objects) {
  auto offer = plugin.check();
  if (!offer)
    return std::unexpected(offer.error().display());
  if (!*offer)
    return std::nullopt;
  // The shared plugin outlives every offer it held; a page that has gone
  // holds nothing, and `held` lets go of its offer at once.
  auto shared = window.states.shared<UpdaterPlugin>();
  auto held = std::make_shared<HeldUpdate>(shared, (*offer)->rid);
  const auto labels = window.app.window_labels();
  if (std::find(labels.begin(), labels.end(), window.label) != labels.end())
    (*offer)->rid = objects.table().add(std::move(held), window.label);
  return std::move(*offer);
}

using Transfer = std::expected<void, updater::UpdaterError> (UpdaterPlugin::*)(
    std::uint64_t, const updater::ProgressSink&);

// "download" and "download_and_install": the held update, fetched (and put in
// place) with progress on the page's channel.
auto transfer(Transfer run) {
  return [run](const command::CallingWindow& window, std::optional<std::uint64_t> on_event,
               std::uint64_t rid, UpdaterPlugin& plugin, ShellObjects& objects,
               platform::bridge::PageBridge& bridge) -> std::expected<void, std::string> {
    auto own = updater_rid(objects, rid);
    if (!own)
      return std::unexpected(std::move(own.error()));
    if (auto done = (plugin.*run)(*own, progress_to(bridge, window.label, on_event)); !done)
      return std::unexpected(done.error().display());
    return {};
  };
}

std::expected<void, std::string> install(std::uint64_t rid, UpdaterPlugin& plugin,
                                         ShellObjects& objects) {
  auto own = updater_rid(objects, rid);
  if (!own)
    return std::unexpected(std::move(own.error()));
  if (auto done = plugin.install(*own); !done)
    return std::unexpected(done.error().display());
  return {};
}

}  // namespace

void register_updater_plugin_commands(command::CommandTable& table) {
  using command::CallingWindowHandle;
  using command::ExpectArg;
  using command::LooseArg;
  using command::State;
  const State<UpdaterPlugin> plugin{"plugin"};
  const State<ShellObjects> objects{"objects"};
  const State<platform::bridge::PageBridge> bridge{"bridge"};
  const ExpectArg<std::uint64_t> rid{"rid", "an unsigned integer"};
  const LooseArg<std::uint64_t> on_event{"onEvent"};

  table.add_async("plugin:updater|check", check, CallingWindowHandle{}, plugin, objects);
  table.add_async("plugin:updater|download", transfer(&UpdaterPlugin::download),
                  CallingWindowHandle{}, on_event, rid, plugin, objects, bridge);
  table.add_async("plugin:updater|install", install, rid, plugin, objects);
  table.add_async("plugin:updater|download_and_install",
                  transfer(&UpdaterPlugin::download_and_install), CallingWindowHandle{}, on_event,
                  rid, plugin, objects, bridge);
}

}  // namespace tarnwick::shell
