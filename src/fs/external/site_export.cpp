// Writing a static website, whose every file the front end supplies, below a
// folder the user chooses. Nothing is written besides the assets.
#include "tarnwick/fs/external/external_files.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/json/record.h"
#include "tarnwick/vault/located.h"

namespace tarnwick::fs {

std::expected<SiteAsset, std::string> SiteAsset::from_json(const json::Json& value) {
  auto reader = json::RecordReader::open(value, {.name = "SiteAsset", .fields = 2});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  SiteAsset asset;
  reader->field(0, "path", asset.path).field(1, "contents", asset.contents);
  return reader->finish(std::move(asset));
}

std::expected<std::optional<std::string>, FsError> fs_write_site(
    platform::App& app, const std::vector<SiteAsset>& assets) {
  const auto folder = app.dialogs().choose_folder({.title = "Choose where to write the website"});
  if (!folder)
    return std::optional<std::string>{};
  // The chosen folder stands in the place of a vault root: every asset is
  // written beneath it, held open, and never through a link that leads out.
  auto root = VaultRoot::open(*folder);
  if (!root)
    return std::unexpected(std::move(root.error()));
  for (const auto& asset : assets) {
    auto resolved = vault::resolve_components(*folder, asset.path);
    if (!resolved)
      return std::unexpected(std::move(resolved.error()));
    FolderTrail trail;
    auto place = root->place(resolved->components, Last::follow, &trail);
    if (!place)
      return std::unexpected(std::move(place.error()));
    if (auto written = write_in_place(*place, asset.contents); !written)
      return std::unexpected(std::move(written.error()));
    trail.keep();
  }
  return std::optional<std::string>{lossy_text(*folder)};
}

}  // namespace tarnwick::fs
