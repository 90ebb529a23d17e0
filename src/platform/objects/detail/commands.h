// The object commands' registration by plugin, and the records their answers
// share (private to this folder).
#pragma once

#include <string>

#include "tarnwick/json/json.h"
#include "tarnwick/platform/objects/menu.h"
#include "tarnwick/platform/objects/resource_table.h"

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::platform::objects::detail {

void register_image_commands(command::CommandTable& table);
void register_menu_commands(command::CommandTable& table);
void register_tray_commands(command::CommandTable& table);

// A new menu or tray icon: {rid, id}.
struct HeldObject {
  static constexpr std::string_view json_name = "HeldObject";
  ResourceId rid = 0;
  std::string id;
  json::Json to_json() const;
};

// A menu's item as the page sees it: {rid, id, kind}.
struct MenuItemRef {
  static constexpr std::string_view json_name = "MenuItemRef";
  ResourceId rid = 0;
  std::string id;
  EntryKind kind = EntryKind::item;
  json::Json to_json() const;
};

}  // namespace tarnwick::platform::objects::detail
