// The dialog plugin's commands in the command table: the arguments as the
// page sends them, read into requests of the dialog service, and the page's
// answers. Each is asynchronous: its task waits on the blocking pool for the
// user while the main loop shows the dialog, modal to the calling window.
//
// "message" {message, title?, kind?, buttons?}
//   kind: "info" (default), "warning" or "error".
//   buttons: "Ok" (default), "OkCancel", "YesNo", or custom labels
//   {ok, cancel?} or {yes, no, cancel?}.
//   Answer: the chosen button — "Ok", "Cancel", "Yes" or "No" for the preset
//   sets, the label itself for custom labels. Closing the box without a button
//   answers the cancel button, else "No", else the only button.
// "open" {title?, defaultPath?, filters?: [{name, extensions}], multiple?, directory?}
//   Answer: null when cancelled; the path, or an array of paths with
//   `multiple`. `directory` chooses folders (filters do not apply).
// "save" {title?, defaultPath?, filters?}
//   Answer: null when cancelled, else the path.
// `defaultPath`: an existing folder starts there; otherwise its file name is
// the suggested name (save) and the folder of an absolute path the start.
// Arguments that are null read as none at all; a chosen path that is not
// valid UTF-8 is answered as an error naming it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/json/json.h"
#include "tarnwick/platform/dialogs.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::platform::plugins {

struct MessageKind {
  static constexpr std::string_view json_name = "MessageKind";
  MessageLevel level = MessageLevel::info;
  static std::expected<MessageKind, std::string> from_json(const json::Json& value);
};

// The buttons of a message box in the order shown (cancel, then no, then the
// affirmative one) with the page's name of each.
struct MessageButtons {
  static constexpr std::string_view json_name = "MessageButtons";
  std::vector<std::string> shown;
  std::vector<std::string> answers;
  static MessageButtons ok_only();
  static std::expected<MessageButtons, std::string> from_json(const json::Json& value);
};

struct DialogFilter {
  static constexpr std::string_view json_name = "DialogFilter";
  FileFilter filter;
  static std::expected<DialogFilter, std::string> from_json(const json::Json& value);
};

// One path, or the array of paths a chooser with `multiple` answers.
struct ChosenPaths {
  static constexpr std::string_view json_name = "ChosenPaths";
  json::Json paths;
  json::Json to_json() const { return paths; }
};

void register_dialog_commands(command::CommandTable& table);

}  // namespace tarnwick::platform::plugins
