// The objects held for pages: shown tray icons, closing an id, freeing a
// page's objects, and the events of chosen items and clicked trays.
#include "tarnwick/platform/objects/shell_objects.h"

#include "tarnwick/errors/try.h"

namespace tarnwick::platform::objects {

// Keeps tray icons findable by their text id, beside the resource table that holds them by number.
// Closing one id or a whole page first takes objects out of the table, then passes them to
// released(), which drops the tray and tells the host. User actions go the other way, as events to
// the owner's window.
std::shared_ptr<TrayIcon> ShellObjects::tray(std::string_view id) const {
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

std::expected<ResourceId, std::string> ShellObjects::add_tray(std::shared_ptr<TrayIcon> tray) {
  // Shown first, so a host failure returns before either trays_ or table_ holds the tray. emplace
  // keeps an existing entry, so callers check tray(id) beforehand, as tray_new does.
  TARNWICK_TRY(host_.show_tray(tray));
  trays_.emplace(tray->id, tray);
  return table_.add(tray, tray->owner);
}

std::expected<void, std::string> ShellObjects::close(ResourceId rid) {
  TARNWICK_TRY_ASSIGN(auto closed, table_.close(rid));
  released(closed);
  return {};
}

void ShellObjects::released(const std::shared_ptr<Resource>& resource) {
  auto tray = std::dynamic_pointer_cast<TrayIcon>(resource);
  if (!tray)
    return;
  auto it = trays_.find(tray->id);
  // Another tray may stand under the same id; only the very object being released is removed.
  if (it == trays_.end() || it->second != tray)
    return;
  trays_.erase(it);
  host_.remove_tray(*tray);
}

void ShellObjects::page_gone(std::string_view label) {
  // The table's lock is already released when this loop calls the host.
  for (const auto& resource : table_.close_owned_by(label))
    released(resource);
}

void ShellObjects::item_activated(const std::shared_ptr<MenuEntry>& item) {
  // The check mark flips even when no window is there to receive the event.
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
  // id_of adds the tray if the table does not hold it, so this can issue a new rid.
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
