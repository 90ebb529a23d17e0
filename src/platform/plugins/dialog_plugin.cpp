// Reading the dialog plugin's arguments and answering with the user's choice.
#include "tarnwick/platform/plugins/dialog_plugin.h"

#include <filesystem>
#include <system_error>

#include "tarnwick/fs/path_text.h"
#include "tarnwick/json/read.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::platform::plugins {
namespace {

using json::Json;
using json::ObjectReader;

template <class T>
using Read = std::expected<T, std::string>;

std::string arg_error(std::string_view command, std::string_view key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + reason;
}

// Reads one member, turning its failure into the page's argument error.
template <class T>
Read<std::optional<T>> optional_arg(const ObjectReader& reader, std::string_view command,
                                    std::string_view key) {
  auto value = reader.optional<T>(key);
  if (!value)
    return std::unexpected(arg_error(command, key, value.error()));
  return value;
}

Read<FileFilter> read_filter(const Json& value) {
  auto reader = ObjectReader::open(value, "a filter {name, extensions}");
  if (!reader)
    return std::unexpected(reader.error());
  auto name = reader->required<std::string>("name");
  if (!name)
    return std::unexpected(name.error());
  auto extensions = reader->required<std::vector<std::string>>("extensions");
  if (!extensions)
    return std::unexpected(extensions.error());
  return FileFilter{std::move(*name), std::move(*extensions)};
}

// A member as it stands; null when absent.
const Json& member(const ObjectReader& args, const char* key) {
  static const Json null;
  const Json* found = args.find(key);
  return found == nullptr ? null : *found;
}

Read<std::vector<FileFilter>> read_filters(const ObjectReader& args, std::string_view command) {
  std::vector<FileFilter> filters;
  const Json& raw = member(args, "filters");
  if (raw.is_null())
    return filters;
  if (!raw.is_array())
    return std::unexpected(arg_error(command, "filters", json::invalid_type(raw, "a sequence")));
  for (const Json& item : raw) {
    auto filter = read_filter(item);
    if (!filter)
      return std::unexpected(arg_error(command, "filters", filter.error()));
    filters.push_back(std::move(*filter));
  }
  return filters;
}

Read<MessageLevel> read_kind(const std::optional<std::string>& kind, std::string_view command) {
  if (!kind || *kind == "info")
    return MessageLevel::info;
  if (*kind == "warning")
    return MessageLevel::warning;
  if (*kind == "error")
    return MessageLevel::error;
  return std::unexpected(
      arg_error(command, "kind",
                "unknown variant `" + *kind + "`, expected one of `info`, `warning`, `error`"));
}

// Buttons in the order shown (cancel, then no, then the affirmative one) with
// the page's name of each; Return picks the affirmative one.
void set_buttons(MessageCall& call, const std::optional<std::string>& cancel,
                 const std::optional<std::string>& no, const std::string& affirmative,
                 std::vector<std::string> shown) {
  call.answers.clear();
  if (cancel)
    call.answers.push_back(*cancel);
  if (no)
    call.answers.push_back(*no);
  call.answers.push_back(affirmative);
  call.box.buttons = std::move(shown);
  call.box.default_button = call.answers.size() - 1;
  call.box.dismiss_button = 0;  // cancel, else no, else the only button
}

Read<std::monostate> read_buttons(MessageCall& call, const ObjectReader& args,
                                  std::string_view command) {
  const Json& raw = member(args, "buttons");
  const Json buttons = raw.is_null() ? Json("Ok") : raw;
  if (buttons.is_string()) {
    const std::string preset = buttons.get<std::string>();
    if (preset == "Ok")
      set_buttons(call, std::nullopt, std::nullopt, "Ok", {"OK"});
    else if (preset == "OkCancel")
      set_buttons(call, "Cancel", std::nullopt, "Ok", {"Cancel", "OK"});
    else if (preset == "YesNo")
      set_buttons(call, std::nullopt, "No", "Yes", {"No", "Yes"});
    else
      return std::unexpected(
          arg_error(command, "buttons",
                    "unknown variant `" + preset + "`, expected one of `Ok`, `OkCancel`, `YesNo`"));
    return std::monostate{};
  }
  if (!buttons.is_object())
    return std::unexpected(arg_error(command, "buttons",
                                     json::invalid_type(buttons, "a button set or custom labels")));

  std::optional<std::string> ok, cancel, yes, no;
  for (const auto& [key, value] : buttons.items()) {
    std::optional<std::string>* slot = key == "ok"       ? &ok
                                       : key == "cancel" ? &cancel
                                       : key == "yes"    ? &yes
                                       : key == "no"     ? &no
                                                         : nullptr;
    if (slot == nullptr)
      return std::unexpected(
          arg_error(command, "buttons",
                    "unknown field `" + key + "`, expected one of `ok`, `cancel`, `yes`, `no`"));
    auto label = json::read<std::string>(value);
    if (!label)
      return std::unexpected(arg_error(command, "buttons", label.error()));
    if (label->empty())
      return std::unexpected(arg_error(command, "buttons", "the label `" + key + "` is empty"));
    *slot = std::move(*label);
  }
  const bool ok_set = ok && !yes && !no;
  const bool yes_no_set = !ok && yes && no;
  if (!ok_set && !yes_no_set)
    return std::unexpected(arg_error(command, "buttons",
                                     "expected the labels `ok` (and `cancel`) or `yes` and `no` "
                                     "(and `cancel`)"));
  const std::string& affirmative = ok_set ? *ok : *yes;
  std::vector<std::string> shown;
  for (const auto* label : {&cancel, &no})
    if (*label)
      shown.push_back(**label);
  shown.push_back(affirmative);
  for (std::size_t i = 0; i < shown.size(); ++i)
    for (std::size_t j = i + 1; j < shown.size(); ++j)
      if (shown[i] == shown[j])
        return std::unexpected(
            arg_error(command, "buttons", "two buttons have the label `" + shown[i] + "`"));
  set_buttons(call, cancel, no, affirmative, shown);
  return std::monostate{};
}

Read<DialogCall> read_message(const ObjectReader& reader, const std::string& parent) {
  constexpr std::string_view command = "message";
  MessageCall call;
  auto message = reader.required<std::string>("message");
  if (!message)
    return std::unexpected(arg_error(command, "message", message.error()));
  auto title = optional_arg<std::string>(reader, command, "title");
  if (!title)
    return std::unexpected(title.error());
  auto kind_text = optional_arg<std::string>(reader, command, "kind");
  if (!kind_text)
    return std::unexpected(kind_text.error());
  auto kind = read_kind(*kind_text, command);
  if (!kind)
    return std::unexpected(kind.error());
  if (auto buttons = read_buttons(call, reader, command); !buttons)
    return std::unexpected(buttons.error());
  call.box.title = title->value_or("");
  call.box.text = std::move(*message);
  call.box.level = *kind;
  call.box.parent_window = parent;
  return call;
}

// Where a chooser starts, and the name a save dialog suggests.
struct DefaultPath {
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> name;
};

DefaultPath split_default_path(const std::optional<std::string>& text) {
  namespace fs = std::filesystem;
  DefaultPath out;
  if (!text || text->empty())
    return out;
  fs::path path(*text);
  std::error_code error;
  if (fs::is_directory(path, error)) {
    out.folder = path;
    return out;
  }
  if (path.has_filename())
    out.name = path.filename().string();
  if (path.is_absolute() && path.has_parent_path())
    out.folder = path.parent_path();
  return out;
}

struct CommonArgs {
  std::string title;
  DefaultPath start;
  std::vector<FileFilter> filters;
};

Read<CommonArgs> read_common(const ObjectReader& reader, std::string_view command) {
  CommonArgs out;
  auto title = optional_arg<std::string>(reader, command, "title");
  if (!title)
    return std::unexpected(title.error());
  auto default_path = optional_arg<std::string>(reader, command, "defaultPath");
  if (!default_path)
    return std::unexpected(default_path.error());
  auto filters = read_filters(reader, command);
  if (!filters)
    return std::unexpected(filters.error());
  out.title = title->value_or("");
  out.start = split_default_path(*default_path);
  out.filters = std::move(*filters);
  return out;
}

Read<DialogCall> read_open(const ObjectReader& reader, const std::string& parent) {
  constexpr std::string_view command = "open";
  auto common = read_common(reader, command);
  if (!common)
    return std::unexpected(common.error());
  auto multiple = optional_arg<bool>(reader, command, "multiple");
  if (!multiple)
    return std::unexpected(multiple.error());
  auto directory = optional_arg<bool>(reader, command, "directory");
  if (!directory)
    return std::unexpected(directory.error());
  OpenCall call;
  call.directory = directory->value_or(false);
  call.multiple = multiple->value_or(false);
  call.files = FilesRequest{.title = common->title,
                            .multiple = call.multiple,
                            .filters = call.directory ? std::vector<FileFilter>{} : common->filters,
                            .start_folder = common->start.folder,
                            .folders = call.directory,
                            .parent_window = parent};
  call.folder = FolderRequest{
      .title = common->title, .start_folder = common->start.folder, .parent_window = parent};
  return call;
}

Read<DialogCall> read_save(const ObjectReader& reader, const std::string& parent) {
  auto common = read_common(reader, "save");
  if (!common)
    return std::unexpected(common.error());
  SaveCall call;
  call.save = SaveRequest{.title = common->title,
                          .suggested_name = common->start.name.value_or(""),
                          .filters = common->filters,
                          .start_folder = common->start.folder,
                          .parent_window = parent};
  return call;
}

Read<Json> path_json(const std::filesystem::path& path) {
  if (!utf8::is_valid(path.native()))
    return std::unexpected("the chosen path is not valid UTF-8: " + fs::lossy_text(path));
  return Json(path.native());
}

Read<Json> paths_answer(const std::vector<std::filesystem::path>& paths, bool as_array) {
  if (paths.empty())
    return Json(nullptr);
  if (!as_array)
    return path_json(paths.front());
  Json out = Json::array();
  for (const auto& path : paths) {
    auto item = path_json(path);
    if (!item)
      return item;
    out.push_back(std::move(*item));
  }
  return out;
}

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

}  // namespace

std::expected<DialogCall, std::string> read_dialog_call(std::string_view command,
                                                        const json::Json& args,
                                                        const std::string& parent) {
  if (command != "message" && command != "open" && command != "save")
    return std::unexpected(std::string());
  const Json& object = args.is_null() ? empty_object() : args;
  auto reader = ObjectReader::open(object, "a map");
  if (!reader)
    return std::unexpected("invalid args for command `" + std::string(command) +
                           "`: " + reader.error());
  if (command == "message")
    return read_message(*reader, parent);
  if (command == "open")
    return read_open(*reader, parent);
  return read_save(*reader, parent);
}

std::expected<json::Json, std::string> run_dialog_call(Dialogs& dialogs, const DialogCall& call) {
  if (const auto* message = std::get_if<MessageCall>(&call)) {
    std::size_t chosen = dialogs.choose_button(message->box);
    if (chosen >= message->answers.size())
      chosen = message->box.dismiss_button;
    return Json(message->answers.at(chosen));
  }
  if (const auto* open = std::get_if<OpenCall>(&call)) {
    if (open->directory && !open->multiple) {
      auto folder = dialogs.choose_folder(open->folder);
      if (!folder)
        return Json(nullptr);
      return path_json(*folder);
    }
    return paths_answer(dialogs.choose_files(open->files), open->multiple);
  }
  const auto& save = std::get<SaveCall>(call);
  auto path = dialogs.choose_save_path(save.save);
  if (!path)
    return Json(nullptr);
  return path_json(*path);
}

}  // namespace tarnwick::platform::plugins
