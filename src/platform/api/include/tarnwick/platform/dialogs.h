// Native dialogs: message boxes, confirmations and the file choosers. Every
// call blocks its thread until the user answers, so callers run on the
// blocking task pool, never on the main thread (the implementation shows the
// dialog from the main loop and waits for its answer).
//
// Choosers answer local file-system paths only: a chosen location that is not
// a local path counts as a cancellation (single choice) or is left out
// (several files).
//
// `parent_window` names the window (by label) the dialog is modal to; without
// it the dialog goes over the active window. When the named window is gone the
// dialog is not shown and answers as cancelled (or with `dismiss_button`).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

enum class MessageLevel { info, warning, error };

struct MessageRequest {
  std::string title;
  std::string text;
  MessageLevel level = MessageLevel::info;
  std::optional<std::string> parent_window;
};

struct ConfirmRequest {
  std::string title;
  std::string text;
  std::string ok_label = "OK";
  std::string cancel_label = "Cancel";
  std::optional<std::string> parent_window;
};

// A message box with buttons of the caller's choosing, shown left to right in
// the order given. Return picks `default_button`; closing the box without a
// button (Escape, the close button, its window going away) picks
// `dismiss_button`.
struct ButtonsRequest {
  std::string title;
  std::string text;
  MessageLevel level = MessageLevel::info;
  std::vector<std::string> buttons;
  std::size_t default_button = 0;
  std::size_t dismiss_button = 0;
  std::optional<std::string> parent_window;
};

// A named set of file-name extensions ("md", "png"), without dots.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FolderRequest {
  std::string title;
  std::optional<std::filesystem::path> start_folder;
  std::optional<std::string> parent_window;
};

struct FilesRequest {
  std::string title;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_folder;
  // Choose existing folders instead of files (the filters then do not apply).
  bool folders = false;
  std::optional<std::string> parent_window;
};

struct SaveRequest {
  std::string title;
  std::string suggested_name;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_folder;
  std::optional<std::string> parent_window;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void message(const MessageRequest& request) = 0;
  // True when the user chose OK.
  virtual bool confirm(const ConfirmRequest& request) = 0;
  // The index of the chosen button (always one of `request.buttons`, which
  // must not be empty).
  virtual std::size_t choose_button(const ButtonsRequest& request) = 0;
  // One existing folder, or nullopt when cancelled.
  virtual std::optional<std::filesystem::path> choose_folder(const FolderRequest& request) = 0;
  // The chosen files (at most one unless `multiple`); empty when cancelled.
  virtual std::vector<std::filesystem::path> choose_files(const FilesRequest& request) = 0;
  // The path to save to, or nullopt when cancelled.
  virtual std::optional<std::filesystem::path> choose_save_path(const SaveRequest& request) = 0;
};

}  // namespace tarnwick::platform
