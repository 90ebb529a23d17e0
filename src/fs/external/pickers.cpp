// Picking outside files: the file dialogs and the clipboard's file list.
#include "detail/file_uri.h"
#include "tarnwick/fs/external/external_files.h"

namespace tarnwick::fs {

std::vector<ExternalFile> fs_pick_external_files(platform::App& app, PickedFiles& picked) {
  const auto chosen =
      app.dialogs().choose_files({.title = "Choose files to attach", .multiple = true});
  std::vector<ExternalFile> files;
  for (const auto& path : chosen) {
    // A file that cannot be remembered is skipped without an error, so the result may be shorter
    // than the selection: three chosen with one deleted meanwhile give two records.
    if (auto file = picked.remember(path))
      files.push_back(std::move(*file));
  }
  return files;
}

std::expected<std::optional<ExternalFile>, FsError> fs_pick_external_file(platform::App& app,
                                                                          PickedFiles& picked) {
  const auto chosen =
      app.dialogs().choose_files({.title = "Choose a file to attach", .multiple = false});
  // An empty selection means the dialog was cancelled, which is not an error; the check also
  // guards front() below.
  if (chosen.empty())
    return std::optional<ExternalFile>{};
  auto file = picked.remember(chosen.front());
  // With a single file there is no partial result to give, so the failure is reported instead of
  // skipped.
  if (!file)
    return std::unexpected(std::move(file.error()));
  return std::optional<ExternalFile>{std::move(*file)};
}

std::expected<std::vector<ExternalFile>, FsError> fs_clipboard_files(platform::Clipboard& clipboard,
                                                                     PickedFiles& picked) {
  const auto list = clipboard.file_uri_list();
  if (!list)
    return std::vector<ExternalFile>{};
  const auto path = detail::first_local_file(*list);
  if (!path)
    return std::vector<ExternalFile>{};
  auto file = picked.remember(*path);
  // A copied file may be gone by now. That counts as an empty clipboard, so no path through this
  // function returns an error.
  if (!file)
    return std::vector<ExternalFile>{};
  return std::vector<ExternalFile>{std::move(*file)};
}

}  // namespace tarnwick::fs
