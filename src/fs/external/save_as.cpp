// Saving text or bytes where the user chooses in the save dialog. The file is
// written to a temporary sibling and renamed over the chosen path, so an
// existing file is replaced whole or not at all; its permission bits stay.
#include "tarnwick/fs/app_files.h"
#include "tarnwick/fs/external/external_files.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/json/base64.h"

namespace tarnwick::fs {
namespace {

std::expected<std::optional<std::string>, FsError> save_with_dialog(
    platform::App& app, const std::string& suggested_name, std::string_view bytes) {
  const auto chosen = app.dialogs().choose_save_path({.suggested_name = suggested_name});
  if (!chosen)
    return std::optional<std::string>{};

  if (auto written = write_app_file(*chosen, bytes); !written)
    return std::unexpected(std::move(written.error()));
  return std::optional<std::string>{lossy_text(*chosen)};
}

}  // namespace

std::expected<std::optional<std::string>, FsError> fs_save_as(platform::App& app,
                                                              const std::string& suggested_name,
                                                              std::string_view contents) {
  return save_with_dialog(app, suggested_name, contents);
}

std::expected<std::optional<std::string>, FsError> fs_save_binary_as(
    platform::App& app, const std::string& suggested_name, std::string_view base64_contents) {
  auto bytes = json::base64_decode(base64_contents);
  if (!bytes)
    return std::unexpected(FsError::io("the file could not be decoded"));
  return save_with_dialog(
      app, suggested_name,
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace tarnwick::fs
