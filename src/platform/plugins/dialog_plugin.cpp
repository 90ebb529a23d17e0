// Reading the dialog plugin's arguments and answering with the user's choice.
#include "tarnwick/platform/plugins/dialog_plugin.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "tarnwick/command/table.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/json/read.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::platform::plugins {
namespace {

using json::Json;
using json::ObjectReader;

// Turns a page's JSON arguments into dialog requests, runs them through the application's dialog
// service and turns the choice into a JSON-ready answer. The from_json readers check filters,
// levels and buttons before message, open or save is called with them. Those three run the service
// inside shown(), so its standard exceptions come back as error text like other failures. A
// dismissed file chooser answers with an empty optional, while a dismissed message box answers
// with one of its buttons.
template <class T>
using Read = std::expected<T, std::string>;

// The plugins' wording, but arguments that are null read as an empty record.
struct DialogTexts : command::PluginTexts {
  static std::string not_an_object(std::string_view command, const Json& payload) {
    return payload.is_null() ? std::string() : PluginTexts::not_an_object(command, payload);
  }
};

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

// Matching is exact and case-sensitive, so "Warning" is refused.
Read<MessageLevel> read_level(const std::string& kind) {
  if (kind == "info")
    return MessageLevel::info;
  if (kind == "warning")
    return MessageLevel::warning;
  if (kind == "error")
    return MessageLevel::error;
  return std::unexpected("unknown variant `" + kind +
                         "`, expected one of `info`, `warning`, `error`");
}

// Buttons in the order shown (cancel, then no, then the affirmative one) with
// the page's name of each; Return picks the affirmative one.
MessageButtons buttons_of(const std::optional<std::string>& cancel,
                          const std::optional<std::string>& no, const std::string& affirmative,
                          std::vector<std::string> shown) {
  // answers and shown run in parallel: the index of a pressed button in shown picks the page's
  // name in answers. Callers must therefore pass shown in the same order as the pushes below. The
  // affirmative name is pushed unconditionally, so answers is not empty.
  MessageButtons out;
  if (cancel)
    out.answers.push_back(*cancel);
  if (no)
    out.answers.push_back(*no);
  out.answers.push_back(affirmative);
  out.shown = std::move(shown);
  return out;
}

Read<MessageButtons> preset_buttons(const std::string& preset) {
  if (preset == "Ok")
    return MessageButtons::ok_only();
  // The page's name and the visible text may differ: pressing the button that reads "OK" answers
  // "Ok".
  if (preset == "OkCancel")
    return buttons_of("Cancel", std::nullopt, "Ok", {"Cancel", "OK"});
  if (preset == "YesNo")
    return buttons_of(std::nullopt, "No", "Yes", {"No", "Yes"});
  return std::unexpected("unknown variant `" + preset +
                         "`, expected one of `Ok`, `OkCancel`, `YesNo`");
}

// Builds a button set from the page's own labels. Here the label serves as both the visible text
// and the answer, so pressing a button labelled "Discard" answers "Discard".
Read<MessageButtons> custom_buttons(const Json& labels) {
  std::optional<std::string> ok, cancel, yes, no;
  for (const auto& [key, value] : labels.items()) {
    // An unknown key is an error rather than ignored, so a misspelt label does not silently lose a
    // button.
    std::optional<std::string>* slot = key == "ok"       ? &ok
                                       : key == "cancel" ? &cancel
                                       : key == "yes"    ? &yes
                                       : key == "no"     ? &no
                                                         : nullptr;
    if (slot == nullptr)
      return std::unexpected("unknown field `" + key +
                             "`, expected one of `ok`, `cancel`, `yes`, `no`");
    auto label = json::read<std::string>(value);
    if (!label)
      return std::unexpected(std::move(label.error()));
    if (label->empty())
      return std::unexpected("the label `" + key + "` is empty");
    *slot = std::move(*label);
  }
  // ok alone or yes with no is accepted, each with or without cancel. Mixing ok with yes, giving
  // yes without no, or giving cancel alone fails, as does an empty object.
  const bool ok_set = ok && !yes && !no;
  const bool yes_no_set = !ok && yes && no;
  if (!ok_set && !yes_no_set)
    return std::unexpected(
        std::string("expected the labels `ok` (and `cancel`) or `yes` and `no` (and `cancel`)"));
  const std::string& affirmative = ok_set ? *ok : *yes;
  std::vector<std::string> shown;
  // Cancel, then no, then the affirmative label: the order buttons_of uses for answers.
  for (const auto* label : {&cancel, &no})
    if (*label)
      shown.push_back(**label);
  shown.push_back(affirmative);
  // The page is answered with the label, so two equal labels would leave it unable to tell which
  // button was pressed.
  for (std::size_t i = 0; i < shown.size(); ++i)
    for (std::size_t j = i + 1; j < shown.size(); ++j)
      if (shown[i] == shown[j])
        return std::unexpected("two buttons have the label `" + shown[i] + "`");
  return buttons_of(cancel, no, affirmative, std::move(shown));
}

// Where a chooser starts, and the name a save dialog suggests.
struct DefaultPath {
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> name;
};

// Splits the page's default path into a start folder and a suggested name. An existing directory
// becomes the folder alone. Otherwise "/home/a/notes.txt" gives the folder "/home/a" and the name
// "notes.txt", while "docs/notes.txt" gives only the name.
DefaultPath split_default_path(const std::optional<std::string>& text) {
  namespace fs = std::filesystem;
  DefaultPath out;
  if (!text || text->empty())
    return out;
  fs::path path(*text);
  std::error_code error;
  // The error_code overload does not throw; a path that is missing or cannot be examined counts as
  // no directory and is split below.
  if (fs::is_directory(path, error)) {
    out.folder = path;
    return out;
  }
  // A path ending in a slash has no filename, so "/no/such/" leaves the name empty and gives the
  // folder "/no/such", whose existence is not checked.
  if (path.has_filename())
    out.name = path.filename().string();
  if (path.is_absolute() && path.has_parent_path())
    out.folder = path.parent_path();
  return out;
}

std::vector<FileFilter> file_filters(std::optional<std::vector<DialogFilter>> filters) {
  std::vector<FileFilter> out;
  // value_or returns a fresh vector that lives as long as the loop, so its elements can be moved
  // out; no filters given means an empty list.
  for (auto& filter : filters.value_or(std::vector<DialogFilter>{}))
    out.push_back(std::move(filter.filter));
  return out;
}

Read<Json> path_json(const std::filesystem::path& path) {
  // A Linux file name may hold any bytes, but JSON text must be UTF-8. Such a path is refused
  // instead of altered, since an altered one would no longer name the chosen file.
  if (!utf8::is_valid(path.native()))
    return std::unexpected("the chosen path is not valid UTF-8: " + fs::lossy_text(path));
  return Json(path.native());
}

// Shapes the chosen paths for the page: no paths gives an empty optional, as_array gives an array
// even for a single path, and otherwise the first path stands alone as a string. One path that is
// not UTF-8 fails the whole array.
Read<std::optional<ChosenPaths>> chosen(const std::vector<std::filesystem::path>& paths,
                                        bool as_array) {
  if (paths.empty())
    return std::nullopt;
  if (!as_array) {
    auto one = path_json(paths.front());
    if (!one)
      return std::unexpected(std::move(one.error()));
    return ChosenPaths{std::move(*one)};
  }
  Json out = Json::array();
  for (const auto& path : paths) {
    auto item = path_json(path);
    if (!item)
      return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return ChosenPaths{std::move(out)};
}

// Runs one dialog; the service does not throw, but a page's call must always
// settle in the plugin's words.
template <class F>
auto shown(F show) -> decltype(show()) {
  // show must return an expected with a string error, since both the normal result and the caught
  // error leave through its return type.
  try {
    return show();
  } catch (const std::exception& error) {
    return std::unexpected(std::string("the dialog failed: ") + error.what());
  }
}

using OptionalText = std::optional<std::string>;
using OptionalFilters = std::optional<std::vector<DialogFilter>>;

Read<std::string> message(const command::CallingWindow& window, std::string text,
                          const OptionalText& title, const std::optional<MessageKind>& kind,
                          std::optional<MessageButtons> buttons) {
  // Without buttons from the page the box has the single OK button. The sets built in this file
  // have at least one answer, which the size() - 1 below relies on.
  const MessageButtons set = std::move(buttons).value_or(MessageButtons::ok_only());
  // For the preset YesNo, shown is {"No", "Yes"}, so Return picks index 1 and dismissing picks
  // index 0.
  ButtonsRequest box{.title = title.value_or(""),
                     .text = std::move(text),
                     .level = kind ? kind->level : MessageLevel::info,
                     .buttons = set.shown,
                     .default_button = set.answers.size() - 1,
                     .dismiss_button = 0,  // cancel, else no, else the only button
                     .parent_window = window.label};
  return shown([&]() -> Read<std::string> {
    std::size_t pressed = window.app.dialogs().choose_button(box);
    // An index beyond the buttons is taken as a dismissal, so the page still gets one of its own
    // answers and at() below stays in range.
    if (pressed >= set.answers.size())
      pressed = box.dismiss_button;
    return set.answers.at(pressed);
  });
}

// Asks for files or folders to open. Only the folder part of the default path is used here; a file
// name in it is dropped.
Read<std::optional<ChosenPaths>> open(const command::CallingWindow& window,
                                      const OptionalText& title, const OptionalText& default_path,
                                      OptionalFilters filters, const std::optional<bool>& multiple,
                                      const std::optional<bool>& directory) {
  const bool folders = directory.value_or(false);
  const bool several = multiple.value_or(false);
  const DefaultPath start = split_default_path(default_path);
  return shown([&]() -> Read<std::optional<ChosenPaths>> {
    Dialogs& dialogs = window.app.dialogs();
    // A single folder has its own request. Several folders go through choose_files with folders
    // set, and files do so with it unset.
    if (folders && !several) {
      auto folder = dialogs.choose_folder(FolderRequest{.title = title.value_or(""),
                                                        .start_folder = start.folder,
                                                        .parent_window = window.label});
      if (!folder)
        return std::nullopt;
      return chosen({*folder}, false);
    }
    // Filters are left out when folders are chosen. The answer's shape follows what the page asked
    // for, not how much was picked: with multiple set, one file still comes back as an array of
    // one.
    return chosen(dialogs.choose_files(FilesRequest{
                      .title = title.value_or(""),
                      .multiple = several,
                      .filters = folders ? std::vector<FileFilter>{} : file_filters(filters),
                      .start_folder = start.folder,
                      .folders = folders,
                      .parent_window = window.label}),
                  several);
  });
}

// Asks where to save and answers with the path as text; nothing is written here. Unlike open, it
// passes on the name part of the default path as the suggestion.
Read<std::optional<std::string>> save(const command::CallingWindow& window,
                                      const OptionalText& title, const OptionalText& default_path,
                                      OptionalFilters filters) {
  const DefaultPath start = split_default_path(default_path);
  return shown([&]() -> Read<std::optional<std::string>> {
    auto path = window.app.dialogs().choose_save_path(
        SaveRequest{.title = title.value_or(""),
                    .suggested_name = start.name.value_or(""),
                    .filters = file_filters(std::move(filters)),
                    .start_folder = start.folder,
                    .parent_window = window.label});
    if (!path)
      return std::nullopt;
    // Goes through path_json for its UTF-8 check, then takes the plain string back out.
    auto text = path_json(*path);
    if (!text)
      return std::unexpected(std::move(text.error()));
    return text->get<std::string>();
  });
}

}  // namespace

std::expected<MessageKind, std::string> MessageKind::from_json(const Json& value) {
  auto text = json::read<std::string>(value);
  if (!text)
    return std::unexpected(std::move(text.error()));
  auto level = read_level(*text);
  if (!level)
    return std::unexpected(std::move(level.error()));
  return MessageKind{*level};
}

// Also the set message() falls back to, so a plain message box answers "Ok" however it is closed.
MessageButtons MessageButtons::ok_only() {
  return buttons_of(std::nullopt, std::nullopt, "Ok", {"OK"});
}

// A string names a preset and an object carries custom labels; other JSON types are refused.
std::expected<MessageButtons, std::string> MessageButtons::from_json(const Json& value) {
  if (value.is_string())
    return preset_buttons(value.get<std::string>());
  if (!value.is_object())
    return std::unexpected(json::invalid_type(value, "a button set or custom labels"));
  return custom_buttons(value);
}

std::expected<DialogFilter, std::string> DialogFilter::from_json(const Json& value) {
  auto filter = read_filter(value);
  if (!filter)
    return std::unexpected(std::move(filter.error()));
  return DialogFilter{std::move(*filter)};
}

// Binds the three dialog functions to their command names. The argument descriptors must stand in
// the order of each function's parameters; the strings are the keys the page sends, such as
// defaultPath for default_path.
void register_dialog_commands(command::CommandTable& table) {
  using command::CallingWindowHandle;
  using Text = command::OptionalArg<std::string, DialogTexts>;
  using Flag = command::OptionalArg<bool, DialogTexts>;
  using Filters = command::OptionalArg<std::vector<DialogFilter>, DialogTexts>;
  // Only the message text is a required argument. The others are optional, and message() or the
  // helpers it calls supply the defaults.
  table.add_async("plugin:dialog|message", message, CallingWindowHandle{},
                  command::Arg<std::string, DialogTexts>{"message"}, Text{"title"},
                  command::OptionalArg<MessageKind, DialogTexts>{"kind"},
                  command::OptionalArg<MessageButtons, DialogTexts>{"buttons"});
  table.add_async("plugin:dialog|open", open, CallingWindowHandle{}, Text{"title"},
                  Text{"defaultPath"}, Filters{"filters"}, Flag{"multiple"}, Flag{"directory"});
  table.add_async("plugin:dialog|save", save, CallingWindowHandle{}, Text{"title"},
                  Text{"defaultPath"}, Filters{"filters"});
}

}  // namespace tarnwick::platform::plugins
