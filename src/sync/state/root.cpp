// The store's root folder, made at start-up.
#include "tarnwick/fs/path_text.h"
#include "tarnwick/sync/state/state_store.h"

namespace tarnwick::sync::state_store {

// Finds the application's data folder, makes sure the store's folder exists in it and hands out
// the shared root that the store's operations take; failures come back as sentences, not as
// SyncStateError.
std::expected<std::shared_ptr<SyncStateRoot>, std::string> SyncStateRoot::load(
    const platform::App& app) {
  const auto data = app.data_dir();
  if (!data)
    return std::unexpected("The application's data folder cannot be determined.");
  std::filesystem::path folder = *data / "sync";
  std::error_code error;
  // A folder that already exists is no error, so later starts pass through here too.
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected("The sync folder " + fs::lossy_text(folder) +
                           " cannot be created: " + SyncStateError::from(error).detail());
  }
  return std::make_shared<SyncStateRoot>(std::move(folder));
}

}  // namespace tarnwick::sync::state_store
