// Which service a vault's folder path belongs to, by the names along it.
#include <gtest/gtest.h>

#include "tarnwick/sync/cloud/environment.h"

namespace tarnwick::sync::environment {
namespace {

using Service = CloudService;

// Each row pins one rule of the matching. Case is ignored, and the later of two named services
// wins. Outside CloudStorage a folder must carry the service's full name, though OneDrive may be
// followed by " - " and more: "OneDrive - Company" matches, "OneDrive -Company" and "OneDriveX" do
// not. Directly below CloudStorage the beginning of the name is enough, so "dropbox2" is Dropbox.
TEST(CloudFolders, NamesTheServiceWhoseFolderThePathIsIn) {
  const struct {
    std::string_view path;
    // nullopt stands for a path that must give no warning. That includes "/x/CloudStorage" itself,
    // since it takes a name below that folder to make a match, whereas "Mobile Documents" counts
    // as iCloud Drive on its own.
    std::optional<Service> service;
  } cases[] = {
      {"/Users/me/Library/CloudStorage/Dropbox-Personal/notes", Service::dropbox},
      {"/Users/me/Library/CloudStorage/Box-Box/notes", Service::other_cloud_storage},
      {"/Users/me/Library/CloudStorage/OneDrive-Company", Service::one_drive},
      {"/Users/me/Library/CloudStorage/GoogleDrive-me@example.com/x", Service::google_drive},
      {"/Users/me/Library/CloudStorage/Google Drive stuff", Service::google_drive},
      {"/Users/me/Library/Mobile Documents/com~apple~CloudDocs/notes", Service::icloud_drive},
      {"/Users/me/Library/Mobile Documents", Service::icloud_drive},
      {"/x/ICLOUDDRIVE/notes", Service::icloud_drive},
      {"/home/me/Dropbox/notes", Service::dropbox},
      {"/home/me/OneDrive - Company/notes", Service::one_drive},
      {"/home/me/ONEDRIVE - company", Service::one_drive},
      {"/home/me/OneDrive", Service::one_drive},
      {"/home/me/OneDriveX/notes", std::nullopt},
      {"/home/me/OneDrive -Company", std::nullopt},
      {"/home/me/Google Drive", Service::google_drive},
      {"/home/me/GoogleDrive/My Drive/notes", Service::google_drive},
      {"/home/me/Dropbox/work/Google Drive/notes", Service::google_drive},  // the later one
      {"/x/CloudStorage/Box-Box/Dropbox/notes", Service::dropbox},
      {"/x/CloudStorage/Dropbox/Box-Box/notes", Service::dropbox},
      {"/x/Dropbox/CloudStorage/Box-Box", Service::dropbox},  // other storage hides nothing
      {"/x/cloudSTORAGE/dropbox2", Service::dropbox},
      {"/x/CloudStorage", std::nullopt},
      {"/x/CloudStorages/Dropbox-Personal", std::nullopt},
      {"/x/CloudStorage/./Dropbox-Personal", Service::dropbox},
      {"/x/CloudStorage/../Dropbox-Personal", Service::other_cloud_storage},  // ".." is a name
      {"/x/CloudStorage//Dropbox-Personal", Service::dropbox},
      {"Dropbox/notes", Service::dropbox},
      {"/home/me/\xFF\xFE/Dropbox/notes", Service::dropbox},  // a name that is not UTF-8
      {"/home/me/Drop\xFF\x62ox", std::nullopt},              // the byte is replaced, not dropped
      {"/home/me/DROPBOX\u0130", std::nullopt},
      {"/home/me/notes", std::nullopt},
      {"/", std::nullopt},
  };
  // Empty names and "." are passed over, so "CloudStorage//Dropbox-Personal" still matches. ".."
  // is not resolved: in "CloudStorage/../Dropbox-Personal" it is the name below CloudStorage and
  // gives other_cloud_storage, and "Dropbox-Personal" is then no match by itself.
  for (const auto& c : cases) {
    const auto warning = cloud_folder_warning(std::string(c.path));
    // A mismatch here ends the test, because the comparison below reads both optionals and needs
    // them to agree on holding a value. The path is printed to tell which row failed.
    ASSERT_EQ(warning.has_value(), c.service.has_value()) << c.path;
    if (warning) {
      EXPECT_EQ(warning->service, *c.service) << c.path;
    }
  }
}

// The display name is put into the message after "inside" and again after "outside". The fallback
// therefore has to read well in both places, which is why its name brings its own article: "a
// cloud storage service".
TEST(CloudFolders, TheWarningNamesTheServiceTwice) {
  const struct {
    std::string_view path;
    // Compared as dumped text, so the order of the keys, the spacing and the punctuation are all
    // fixed, not just the values.
    std::string_view json;
  } cases[] = {
      {"/Users/me/Library/CloudStorage/Dropbox-Personal/notes",
       R"({"service":"dropbox","message":"This vault is inside Dropbox, which syncs the same )"
       R"(files. Two sync services writing to one folder causes conflicts and can lose notes. )"
       R"(Move the vault outside Dropbox before turning on Tarnwick sync."})"},
      {"/Users/me/Library/CloudStorage/Box-Box/notes",
       R"({"service":"otherCloudStorage","message":"This vault is inside a cloud storage )"
       R"(service, which syncs the same files. Two sync services writing to one folder causes )"
       R"(conflicts and can lose notes. Move the vault outside a cloud storage service before )"
       R"(turning on Tarnwick sync."})"},
  };
  // The warning is used without a check, so a path added to this table must be one that gives a
  // warning.
  for (const auto& c : cases)
    EXPECT_EQ(cloud_folder_warning(std::string(c.path))->to_json().dump(), c.json);
}

// The wire name is what the "service" key of the warning carries, and the display name is what its
// message shows. The two differ in more than case: other_cloud_storage is "otherCloudStorage" in
// one and a phrase in the other.
TEST(CloudFolders, ServicesHaveTheirWireAndDisplayNames) {
  const struct {
    Service service;
    std::string_view wire, display;
  } cases[] = {
      {Service::icloud_drive, "iCloudDrive", "iCloud Drive"},
      {Service::dropbox, "dropbox", "Dropbox"},
      {Service::one_drive, "oneDrive", "OneDrive"},
      {Service::google_drive, "googleDrive", "Google Drive"},
      {Service::other_cloud_storage, "otherCloudStorage", "a cloud storage service"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wire_name(c.service), c.wire);
    EXPECT_EQ(display_name(c.service), c.display);
  }
}

}  // namespace
}  // namespace tarnwick::sync::environment
