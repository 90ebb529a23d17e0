// Native dialogs on GTK (private to this folder): each call comes from a
// blocking-pool thread, shows its dialog from the main loop and blocks on a
// promise that the dialog's "response" handler fills.
#pragma once

#include "tarnwick/platform/app.h"
#include "tarnwick/platform/dialogs.h"

namespace tarnwick::platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(App& app) : app_(app) {}

  void message(const MessageRequest& request) override;
  bool confirm(const ConfirmRequest& request) override;
  std::optional<std::filesystem::path> choose_folder(const FolderRequest& request) override;
  std::vector<std::filesystem::path> choose_files(const FilesRequest& request) override;
  std::optional<std::filesystem::path> choose_save_path(const SaveRequest& request) override;

 private:
  App& app_;
};

}  // namespace tarnwick::platform::gtk
