// Files outside the vaults: picking them (dialog or clipboard) so they can be
// imported into a vault, saving text or bytes where the user chooses, and
// writing a static website into a chosen folder. Every crossing of the vault
// border goes through a choice the user makes.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/command/table.h"
#include "tarnwick/fs/external/picked_files.h"
#include "tarnwick/fs/fs_error.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::fs {

// One file of a website: {"path", "contents"}, or the pair [path, contents].
struct SiteAsset {
  static constexpr std::string_view json_name = "SiteAsset";
  std::string path;  // relative to the chosen folder, "/" as separator
  std::string contents;

  static std::expected<SiteAsset, std::string> from_json(const json::Json& value);
};

// The several-files dialog; every chosen file that can be remembered, in the
// dialog's order ([] when cancelled).
std::vector<ExternalFile> fs_pick_external_files(platform::App& app, PickedFiles& picked);
// The one-file dialog; nullopt when cancelled.
std::expected<std::optional<ExternalFile>, FsError> fs_pick_external_file(platform::App& app,
                                                                          PickedFiles& picked);
// The file on the clipboard, remembered: zero or one record.
std::expected<std::vector<ExternalFile>, FsError> fs_clipboard_files(platform::Clipboard& clipboard,
                                                                     PickedFiles& picked);
// Copies the picked file to a new vault path that must not exist yet.
std::expected<void, FsError> fs_import_external_file(const vault::VaultRegistry& registry,
                                                     const PickedFiles& picked,
                                                     std::string_view vault,
                                                     std::string_view source,
                                                     std::string_view destination);
// The save dialog, then the text or bytes written there (through a temporary
// sibling renamed over the chosen path). The chosen path, or nullopt when
// cancelled.
std::expected<std::optional<std::string>, FsError> fs_save_as(platform::App& app,
                                                              const std::string& suggested_name,
                                                              std::string_view contents);
std::expected<std::optional<std::string>, FsError> fs_save_binary_as(
    platform::App& app, const std::string& suggested_name, std::string_view base64_contents);
// The folder dialog, then every asset written below the chosen folder. The
// folder, or nullopt when cancelled.
std::expected<std::optional<std::string>, FsError> fs_write_site(
    platform::App& app, const std::vector<SiteAsset>& assets);

void register_external_file_commands(command::CommandTable& table);

}  // namespace tarnwick::fs
