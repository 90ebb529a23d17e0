// The cloud-folder commands and their binding in the command table.
#include "tarnwick/command/table.h"
#include "tarnwick/sync/cloud/commands.h"
#include "tarnwick/sync/cloud/environment.h"

namespace tarnwick::sync::environment {

// Lets the page run the two cloud-folder checks by vault id. Each command first asks the registry
// for the vault's root and returns its error unchanged if there is none, so the checks see only a
// resolved root. A vault in no known cloud folder is a success holding nullopt, not an error.
std::expected<std::optional<CloudFolderWarning>, fs::FsError> sync_cloud_folder_warning(
    const std::string& vault_id, const vault::VaultRegistry& registry) {
  auto root = registry.root(vault_id);
  if (!root)
    return std::unexpected(std::move(root.error()));
  return cloud_folder_warning(*root);
}

std::expected<PlaceholderReport, fs::FsError> sync_placeholder_report(
    const std::string& vault_id, const std::vector<std::string>& relative_paths,
    const vault::VaultRegistry& registry) {
  auto root = registry.root(vault_id);
  if (!root)
    return std::unexpected(std::move(root.error()));
  // Paths are passed on unfiltered: of "a/N" and "../x", the second is skipped but `checked` is
  // still 2.
  return placeholder_report(*root, relative_paths);
}

void register_cloud_folder_commands(command::CommandTable& table) {
  using command::Arg;
  using command::State;
  using vault::VaultRegistry;

  table.add_sync("sync_cloud_folder_warning", &sync_cloud_folder_warning,
                 Arg<std::string>{"vaultId"}, State<VaultRegistry>{"registry"});
  table.add_sync("sync_placeholder_report", &sync_placeholder_report, Arg<std::string>{"vaultId"},
                 Arg<std::vector<std::string>>{"relativePaths"}, State<VaultRegistry>{"registry"});
}

}  // namespace tarnwick::sync::environment
