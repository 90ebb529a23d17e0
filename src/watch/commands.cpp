// The watch commands bound into the command table.
#include "tarnwick/watch/vault_watchers.h"

namespace tarnwick::watch {

using command::AppHandle;
using command::Arg;
using command::State;

// Binds the two watch commands to watch_vault and unwatch_vault. The markers after each function
// stand in the order of its parameters, so both must change together.
void register_watch_commands(command::CommandTable& table) {
  table.add_sync(
      "watch_vault",
      [](platform::App& app, vault::VaultRegistry& registry, VaultWatchers& watchers,
         fs::RecentWrites& recent,
         const std::string& vault) { return watch_vault(vault, app, registry, watchers, recent); },
      AppHandle{}, State<vault::VaultRegistry>{"registry"}, State<VaultWatchers>{"watchers"},
      State<fs::RecentWrites>{"recent"}, Arg<std::string>{"vault"});
  // Takes no registry, so a hold can be let go without looking the id up there.
  table.add_sync(
      "unwatch_vault",
      [](VaultWatchers& watchers, const std::string& vault) {
        return unwatch_vault(vault, watchers);
      },
      State<VaultWatchers>{"watchers"}, Arg<std::string>{"vault"});
}

}  // namespace tarnwick::watch
