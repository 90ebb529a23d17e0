// The cloud services' names and the records' JSON forms.
#include "tarnwick/sync/cloud/environment.h"

namespace tarnwick::sync::environment {
namespace {

// Turns cloud-folder findings into JSON objects and gives each cloud service a wire name and a
// display name from one table.
struct ServiceNames {
  std::string_view wire, display;
};

// By the service's code.
constexpr ServiceNames kServiceNames[] = {
    {"iCloudDrive", "iCloud Drive"},
    {"dropbox", "Dropbox"},
    {"oneDrive", "OneDrive"},
    {"googleDrive", "Google Drive"},
    {"otherCloudStorage", "a cloud storage service"},
};

}  // namespace

std::string_view wire_name(CloudService service) {
  // The enumerator's value is the row number, with no bounds check, so the table must keep the
  // enum's order and a new service needs a row there; value 1 reads "dropbox".
  return kServiceNames[static_cast<std::size_t>(service)].wire;
}

std::string_view display_name(CloudService service) {
  return kServiceNames[static_cast<std::size_t>(service)].display;
}

json::Json CloudFolderWarning::to_json() const {
  json::Json object = json::Json::object();
  object["service"] = wire_name(service);
  object["message"] = message;
  return object;
}

json::Json PlaceholderReport::to_json() const {
  json::Json object = json::Json::object();
  object["checked"] = checked;
  object["placeholders"] = placeholders;
  object["examples"] = examples;
  return object;
}

}  // namespace tarnwick::sync::environment
