// The object commands' registration, "plugin:resources|close" {rid} → null,
// and the records the menu and tray commands answer with.
#include "tarnwick/platform/objects/commands.h"

#include "detail/args.h"
#include "detail/commands.h"
#include "tarnwick/command/table.h"
#include "tarnwick/platform/objects/shell_objects.h"

namespace tarnwick::platform::objects {
namespace detail {

json::Json HeldObject::to_json() const {
  json::Json out = json::Json::object();
  out["rid"] = rid;
  out["id"] = id;
  return out;
}

json::Json MenuItemRef::to_json() const {
  json::Json out = json::Json::object();
  out["rid"] = rid;
  out["id"] = id;
  out["kind"] = entry_kind_wire_name(kind);
  return out;
}

}  // namespace detail

void register_object_commands(command::CommandTable& table) {
  detail::register_image_commands(table);
  detail::register_menu_commands(table);
  detail::register_tray_commands(table);
  table.add_sync(
      "plugin:resources|close",
      [](ShellObjects& objects, ResourceId rid) { return objects.close(rid); },
      command::State<ShellObjects>{"objects"}, detail::kRid);
}

}  // namespace tarnwick::platform::objects
