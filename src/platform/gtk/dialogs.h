// Native dialogs on GTK (private to this folder): each call comes from a
// blocking-pool thread, shows its dialog from the main loop and blocks on a
// promise that the dialog's "response" handler fills. A dialog whose parent
// window goes away, or that is still open when the application quits, answers
// as cancelled, so no waiting thread is left behind.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

#include "tarnwick/platform/app.h"
#include "tarnwick/platform/dialogs.h"

namespace tarnwick::platform::gtk {

class GtkDialogs final : public Dialogs {
 public:
  // `find_window` gives the window of a label, or null when it is gone (main
  // thread).
  GtkDialogs(App& app, std::function<GtkWindow*(std::string_view)> find_window)
      : app_(app), find_window_(std::move(find_window)) {}

  void message(const MessageRequest& request) override;
  bool confirm(const ConfirmRequest& request) override;
  std::size_t choose_button(const ButtonsRequest& request) override;
  std::optional<std::filesystem::path> choose_folder(const FolderRequest& request) override;
  std::vector<std::filesystem::path> choose_files(const FilesRequest& request) override;
  std::optional<std::filesystem::path> choose_save_path(const SaveRequest& request) override;

  // Answers every open dialog as cancelled and closes it; later requests are
  // answered as cancelled at once (main thread; the application is quitting).
  void close_all();

  // For the dialogs themselves (main thread, except `app` and `closed`):
  // each open dialog registers how to cancel it and unregisters once answered.
  App& app() { return app_; }
  bool closed() const { return closed_; }
  GtkWindow* find_window(std::string_view label) const { return find_window_(label); }
  std::uint64_t track(std::function<void()> cancel);
  void untrack(std::uint64_t id);

  // What a file chooser is asked to show.
  struct Chooser {
    std::string title;
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    bool multiple = false;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> start;
    std::optional<std::string> suggested_name;
    std::optional<std::string> parent;
  };

 private:
  std::vector<std::filesystem::path> choose(const Chooser& chooser);

  App& app_;
  std::function<GtkWindow*(std::string_view)> find_window_;
  std::atomic<bool> closed_{false};
  std::map<std::uint64_t, std::function<void()>> open_;
  std::uint64_t next_id_ = 0;
};

}  // namespace tarnwick::platform::gtk
