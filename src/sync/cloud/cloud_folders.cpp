// Which cloud service's folder a vault lies in, from the names along its path.
#include <string>

#include "tarnwick/fs/path_text.h"
#include "tarnwick/sync/cloud/environment.h"
#include "tarnwick/unicode/unicode.h"

namespace tarnwick::sync::environment {
namespace {

bool is_cloud_storage(std::string_view name) {
  constexpr std::string_view expected = "cloudstorage";
  if (name.size() != expected.size())
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != expected[i])
      return false;
  }
  return true;
}

// A provider's folder inside "CloudStorage", by how its lower-case name begins.
CloudService provider_folder(std::string_view name) {
  if (name.starts_with("dropbox"))
    return CloudService::dropbox;
  if (name.starts_with("onedrive"))
    return CloudService::one_drive;
  if (name.starts_with("googledrive") || name.starts_with("google drive"))
    return CloudService::google_drive;
  return CloudService::other_cloud_storage;
}

// A service's own folder, by its whole lower-case name.
std::optional<CloudService> service_folder(std::string_view name) {
  if (name == "iclouddrive" || name == "mobile documents" || name == "com~apple~clouddocs")
    return CloudService::icloud_drive;
  if (name == "dropbox")
    return CloudService::dropbox;
  if (name == "onedrive" || name.starts_with("onedrive - "))
    return CloudService::one_drive;
  if (name == "googledrive" || name == "google drive" || name == "my drive")
    return CloudService::google_drive;
  return std::nullopt;
}

std::string warning_text(CloudService service) {
  const std::string name(display_name(service));
  return "This vault is inside " + name +
         ", which syncs the same files. Two sync services writing to one folder causes "
         "conflicts and can lose notes. Move the vault outside " +
         name + " before turning on Tarnwick sync.";
}

}  // namespace

std::optional<CloudFolderWarning> cloud_folder_warning(const std::filesystem::path& path) {
  std::optional<CloudService> found;
  bool after_cloud_storage = false;
  // The root counts as the component "/", ".." as itself.
  for (const auto& component : fs::path_components(path)) {
    const std::string name = unicode::lower(component);
    const std::optional<CloudService> service =
        after_cloud_storage ? provider_folder(name) : service_folder(name);
    // A later finding wins, but a provider folder of no known service does
    // not hide a known one.
    if (service && !(service == CloudService::other_cloud_storage && found))
      found = service;
    after_cloud_storage = is_cloud_storage(component);
  }
  if (!found)
    return std::nullopt;
  return CloudFolderWarning{*found, warning_text(*found)};
}

}  // namespace tarnwick::sync::environment
