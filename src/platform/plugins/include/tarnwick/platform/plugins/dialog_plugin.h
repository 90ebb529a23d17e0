// The dialog plugin's commands as the page sends them, read into requests of
// the dialog service, and the page's answers. Reading happens where the call
// arrives (main thread); running blocks until the user answers, so it belongs
// on the blocking pool.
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
// A chosen path that is not valid UTF-8 is answered as an error naming it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarnwick/json/json.h"
#include "tarnwick/platform/dialogs.h"

namespace tarnwick::platform::plugins {

struct MessageCall {
  ButtonsRequest box;
  std::vector<std::string> answers;  // the page's name of each button
};

struct OpenCall {
  bool directory = false;
  bool multiple = false;
  FilesRequest files;    // files, or folders with `multiple`
  FolderRequest folder;  // one folder
};

struct SaveCall {
  SaveRequest save;
};

using DialogCall = std::variant<MessageCall, OpenCall, SaveCall>;

// Reads the arguments of `command` ("message", "open" or "save") for a dialog
// modal to the window `parent`. Fails with the text sent to the page; an
// unknown command fails with an empty text.
std::expected<DialogCall, std::string> read_dialog_call(std::string_view command,
                                                        const json::Json& args,
                                                        const std::string& parent);

// Shows the dialog and waits for the user: the page's answer, or the text of
// the failure.
std::expected<json::Json, std::string> run_dialog_call(Dialogs& dialogs, const DialogCall& call);

}  // namespace tarnwick::platform::plugins
