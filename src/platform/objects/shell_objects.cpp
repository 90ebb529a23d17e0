// The object commands' entry: the plugin names, "plugin:resources|close",
// freeing a page's objects, and the events of chosen items and clicked trays.
#include "tarnwick/platform/objects/shell_objects.h"

#include "detail/args.h"

namespace tarnwick::platform::objects {

std::optional<std::expected<json::Json, std::string>> ShellObjects::handle(
    std::string_view plugin, std::string_view command, const json::Json& args,
    std::string_view caller) {
  if (plugin == "image")
    return image_command(command, args, caller);
  if (plugin == "menu")
    return menu_command(command, args, caller);
  if (plugin == "tray")
    return tray_command(command, args, caller);
  if (plugin == "resources" && command == "close")
    return close_resource(args);
  return std::nullopt;
}

// "plugin:resources|close" {rid} → null. Frees the id; an object that a
// shown menu still holds stays on screen, a tray icon goes.
ShellObjects::Outcome ShellObjects::close_resource(const json::Json& args) {
  TARNWICK_TRY_ASSIGN(auto in, detail::open_args(args));
  TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
  TARNWICK_TRY_ASSIGN(auto closed, table_.close(rid));
  released(closed);
  return json::Json(nullptr);
}

void ShellObjects::released(const std::shared_ptr<Resource>& resource) {
  auto tray = std::dynamic_pointer_cast<TrayIcon>(resource);
  if (!tray)
    return;
  auto it = trays_.find(tray->id);
  if (it == trays_.end() || it->second != tray)
    return;
  trays_.erase(it);
  host_.remove_tray(*tray);
}

void ShellObjects::page_gone(std::string_view label) {
  for (const auto& resource : table_.close_owned_by(label))
    released(resource);
}

void ShellObjects::item_activated(const std::shared_ptr<MenuEntry>& item) {
  if (item->kind == EntryKind::check) {
    item->checked = !item->checked;
    host_.menus_changed();
  }
  if (!item->owner.empty() && host_.has_window(item->owner))
    host_.emit_to(item->owner, kMenuEvent, json::Json(item->id));
}

void ShellObjects::tray_clicked(const std::shared_ptr<TrayIcon>& tray, const TrayClick& click) {
  if (tray->owner.empty() || !host_.has_window(tray->owner))
    return;
  json::Json payload = json::Json::object();
  payload["id"] = tray->id;
  payload["rid"] = table_.id_of(tray, tray->owner);
  payload["type"] = click.double_click ? "DoubleClick" : "Click";
  payload["button"] = click.button == TrayClick::Button::left    ? "Left"
                      : click.button == TrayClick::Button::right ? "Right"
                                                                 : "Middle";
  payload["buttonState"] = click.pressed ? "Down" : "Up";
  json::Json position = json::Json::object();
  position["x"] = click.x;
  position["y"] = click.y;
  payload["position"] = position;
  host_.emit_to(tray->owner, kTrayEvent, payload);
}

}  // namespace tarnwick::platform::objects
