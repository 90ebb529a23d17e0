// Native dialogs: message boxes, confirmations and the file choosers. Every
// call blocks its thread until the user answers, so callers run on the
// blocking task pool, never on the main thread (the implementation shows the
// dialog from the main loop and waits for its answer).
//
// Choosers answer local file-system paths only: a chosen location that is not
// a local path counts as a cancellation (single choice) or is left out
// (several files).
#pragma once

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
};

struct ConfirmRequest {
  std::string title;
  std::string text;
  std::string ok_label = "OK";
  std::string cancel_label = "Cancel";
};

// A named set of file-name extensions ("md", "png"), without dots.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FolderRequest {
  std::string title;
  std::optional<std::filesystem::path> start_folder;
};

struct FilesRequest {
  std::string title;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_folder;
};

struct SaveRequest {
  std::string title;
  std::string suggested_name;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> start_folder;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void message(const MessageRequest& request) = 0;
  // True when the user chose OK.
  virtual bool confirm(const ConfirmRequest& request) = 0;
  // One existing folder, or nullopt when cancelled.
  virtual std::optional<std::filesystem::path> choose_folder(const FolderRequest& request) = 0;
  // The chosen files (at most one unless `multiple`); empty when cancelled.
  virtual std::vector<std::filesystem::path> choose_files(const FilesRequest& request) = 0;
  // The path to save to, or nullopt when cancelled.
  virtual std::optional<std::filesystem::path> choose_save_path(const SaveRequest& request) = 0;
};

}  // namespace tarnwick::platform
