// Checks of the vault's surroundings before sync is turned on: whether the
// vault lies in a folder that another sync service already keeps in sync,
// and which notes exist only as that service's placeholders. Both only read
// names and file metadata.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/json/json.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::sync::environment {

enum class CloudService : std::uint8_t {
  icloud_drive = 0,
  dropbox = 1,
  one_drive = 2,
  google_drive = 3,
  other_cloud_storage = 4,
};

// "iCloudDrive", "dropbox", "oneDrive", "googleDrive", "otherCloudStorage".
std::string_view wire_name(CloudService service);
// "iCloud Drive", "Dropbox", "OneDrive", "Google Drive", "a cloud storage service".
std::string_view display_name(CloudService service);

// {"service", "message"}
struct CloudFolderWarning {
  static constexpr std::string_view json_name = "CloudFolderWarning";
  CloudService service;
  std::string message;

  json::Json to_json() const;
  friend bool operator==(const CloudFolderWarning&, const CloudFolderWarning&) = default;
};

// {"checked", "placeholders", "examples"}: how many paths were given, how many
// are placeholders, and the first five of those as given.
struct PlaceholderReport {
  static constexpr std::string_view json_name = "PlaceholderReport";
  static constexpr std::size_t kMaxExamples = 5;
  std::uint64_t checked = 0;
  std::uint64_t placeholders = 0;
  std::vector<std::string> examples;

  json::Json to_json() const;
  friend bool operator==(const PlaceholderReport&, const PlaceholderReport&) = default;
};

// The service whose folder `path` lies in, judged by the names of its
// components alone (nothing is resolved), or nullopt.
std::optional<CloudFolderWarning> cloud_folder_warning(const std::filesystem::path& path);

// Counts the vault-relative paths whose note the cloud service has not
// downloaded: "a/N" counts when "a/.N.icloud" exists inside the vault (links
// followed, but never out of it). Empty, absolute and ".." paths, names that
// are placeholders themselves and paths the path guard refuses count only as
// checked.
PlaceholderReport placeholder_report(const std::filesystem::path& root,
                                     const std::vector<std::string>& relative_paths);

// The commands: the vault's root from the registry ("vaultUnavailable" when it
// is unknown or gone), then the check.
std::expected<std::optional<CloudFolderWarning>, fs::FsError> sync_cloud_folder_warning(
    const std::string& vault_id, const vault::VaultRegistry& registry);
std::expected<PlaceholderReport, fs::FsError> sync_placeholder_report(
    const std::string& vault_id, const std::vector<std::string>& relative_paths,
    const vault::VaultRegistry& registry);

}  // namespace tarnwick::sync::environment
