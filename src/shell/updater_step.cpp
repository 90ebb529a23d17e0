// The setup step's updater: built from the configuration's "updater" plugin
// settings and kept among the managed objects, where the window shell's
// plugin dispatch finds it.
#include <memory>

#include "tarnwick/shell/registration.h"
#include "tarnwick/updater/updater.h"

namespace tarnwick::shell {

std::expected<void, std::string> add_updater_plugin(
    command::ManagedState& states, const std::map<std::string, json::Json>& plugin_settings,
    std::string_view version) {
  const auto settings = plugin_settings.find("updater");
  if (settings == plugin_settings.end())
    return {};
  auto plugin = updater::UpdaterPlugin::from_settings(settings->second, version);
  if (!plugin)
    return std::unexpected("the updater plugin cannot be added: " + plugin.error().display());
  states.manage(std::move(*plugin));
  return {};
}

}  // namespace tarnwick::shell
