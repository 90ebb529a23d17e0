// The order in which start-up registers state and binds commands.
#include "tarnwick/shell/registration.h"

#include <memory>
#include "tarnwick/associations/associations.h"
#include "tarnwick/exit_guard/commands.h"
#include "tarnwick/exit_guard/exit_guard.h"
#include "tarnwick/menu/menu.h"
#include "tarnwick/opened/opened.h"

#include "tarnwick/fs/commands/commands.h"
#include "tarnwick/fs/external/external_files.h"
#include "tarnwick/fs/external/picked_files.h"
#include "tarnwick/fs/recent_writes.h"
#include "tarnwick/git/commands.h"
#include "tarnwick/github/commands.h"
#include "tarnwick/key_store/account_index.h"
#include "tarnwick/key_store/commands.h"
#include "tarnwick/search/commands.h"
#include "tarnwick/search/indexes.h"
#include "tarnwick/sync/cloud/commands.h"
#include "tarnwick/sync/keys/commands.h"
#include "tarnwick/sync/merge/commands.h"
#include "tarnwick/sync/state/commands.h"
#include "tarnwick/sync/state/state_store.h"
#include "tarnwick/vault/commands.h"
#include "tarnwick/vault/registry.h"
#include "tarnwick/watch/vault_watchers.h"

namespace tarnwick::shell {

// Fills the managed state and the command table at start-up. register_managed_state works from top
// to bottom: objects that load from the app can fail, and the first failure returns its text at
// once, leaving the objects before it managed and those after it absent. register_commands only
// gathers the subsystems' own register functions. The two halves meet by type: a command bound
// with a State entry works on the object managed here.
std::expected<void, std::string> register_managed_state(platform::App& app,
                                                        command::ManagedState& states) {
  // The window and terminate handlers in run.cpp look this object up, so from here on a close
  // request is vetoed, even if a later step fails.
  states.manage(std::make_shared<exit_guard::ExitGuard>(app));

  auto registry = vault::VaultRegistry::load(app);
  if (!registry)
    return std::unexpected(registry.error().display());
  // Both cloud-folder commands take their vault roots from this registry, through
  // State<VaultRegistry>.
  states.manage(std::move(*registry));

  auto opened_files = opened::OpenedFileRegistry::load(app);
  if (!opened_files)
    return std::unexpected(opened_files.error().display());
  states.manage(std::move(*opened_files));
  // The files_opened handler in run.cpp passes URIs on only once this object is managed.
  states.manage(std::make_shared<opened::PendingOpens>());

  states.manage(std::make_shared<fs::PickedFiles>(&app.clipboard()));
  states.manage(std::make_shared<watch::VaultWatchers>());
  states.manage(std::make_shared<fs::RecentWrites>());

  auto accounts = key_store::AccountIndex::load(app);
  if (!accounts)
    return std::unexpected(std::move(accounts.error()));
  states.manage(std::move(*accounts));

  // The search indexes are created under the cache folder, so an undetermined folder ends start-up
  // before they are tried.
  const auto cache = app.cache_dir();
  if (!cache)
    return std::unexpected("The application's cache folder cannot be determined.");
  auto indexes = search::SearchIndexes::create(*cache);
  if (!indexes)
    return std::unexpected(indexes.error());
  states.manage(std::move(*indexes));

  states.manage(std::make_shared<sync::keys::UnlockedVaults>());

  auto sync_root = sync::state_store::SyncStateRoot::load(app);
  if (!sync_root)
    return std::unexpected(std::move(sync_root.error()));
  states.manage(std::move(*sync_root));
  return {};
}

// The updater plugin's commands are not bound here: the commands handler in run.cpp adds them
// after this call, depending on the plugin settings.
void register_commands(command::CommandTable& table) {
  register_shell_commands(table);
  exit_guard::register_exit_guard_commands(table);
  menu::register_menu_commands(table);
  associations::register_association_commands(table);
  vault::register_vault_commands(table);
  fs::register_fs_commands(table);
  fs::register_external_file_commands(table);
  watch::register_watch_commands(table);
  search::register_search_commands(table);
  git::commands::register_git_commands(table);
  opened::register_opened_commands(table);
  key_store::register_key_store_commands(table);
  github::register_github_commands(table);
  sync::keys::register_sync_key_commands(table);
  sync::merge::register_sync_merge_commands(table);
  sync::environment::register_cloud_folder_commands(table);
  sync::state_store::register_sync_state_commands(table);
}

}  // namespace tarnwick::shell
