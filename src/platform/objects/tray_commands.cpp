// "plugin:tray|…": tray icons held for the page. Arguments and results:
//   new          {options?: {id?, icon? (image rid), menu? (menu rid),
//                 tooltip?, title?, menuOnLeftClick?, iconAsTemplate?,
//                 tempDirPath?}}                          → {rid, id}
//   get_by_id    {id}                                     → rid, or null
//   remove_by_id {id}                                     → null (its rid is closed)
//   set_icon                  {rid, icon: image rid or null}   → null
//                 (no icon: the application's own)
//   set_icon_as_template      {rid, asTemplate}                → null
//   set_icon_with_as_template {rid, icon, asTemplate}          → null
//   set_menu                  {rid, menu: menu rid or null}    → null
//   set_show_menu_on_left_click {rid, onLeft}                  → null
//   set_temp_dir_path         {rid, path: absolute or null}    → null
//   set_title                 {rid, title: text or null}       → null
//   set_tooltip               {rid, tooltip: text or null}     → null
//   set_visible               {rid, visible}                   → null
// Clicks reach the page that made the icon as the event "tray:event" with
// {id, rid, type: "Click" | "DoubleClick", button: "Left" | "Right" |
// "Middle", buttonState: "Down" | "Up", position: {x, y}}.
#include "detail/args.h"
#include "detail/commands.h"
#include "tarnwick/command/table.h"
#include "tarnwick/platform/objects/shell_objects.h"

namespace tarnwick::platform::objects::detail {
namespace {

using command::CallingWindow;

template <class T>
using Answer = std::expected<T, std::string>;
using Done = std::expected<void, std::string>;

Answer<std::shared_ptr<MenuEntry>> menu_of(ResourceTable& table, std::optional<ResourceId> rid) {
  if (!rid)
    return std::shared_ptr<MenuEntry>{};
  TARNWICK_TRY_ASSIGN(auto menu, table.get<MenuEntry>(*rid));
  if (!menu->is_container())
    return std::unexpected(ResourceTable::wrong_kind(*rid, *menu, "a menu or submenu"));
  return menu;
}

Answer<std::shared_ptr<Image>> icon_of(ResourceTable& table, std::optional<ResourceId> rid) {
  if (!rid)
    return std::shared_ptr<Image>{};
  return table.get<Image>(*rid);
}

Answer<std::optional<std::filesystem::path>> temp_dir_of(const std::optional<std::string>& text,
                                                         std::string_view key) {
  if (!text)
    return std::optional<std::filesystem::path>{};
  std::filesystem::path path(*text);
  if (!path.is_absolute())
    return std::unexpected("invalid args `" + std::string(key) + "`: `" + *text +
                           "` is not an absolute path");
  return std::optional<std::filesystem::path>{path.lexically_normal()};
}

Answer<HeldObject> tray_new(const CallingWindow& window, ShellObjects& objects,
                            const LaterMembers& options_arg) {
  TARNWICK_TRY_ASSIGN(auto given, options_arg.read());
  const Args options = given.value_or(Args::none());
  TARNWICK_TRY_ASSIGN(std::optional<std::string> given_id, options.optional<std::string>("id"));
  // A number is used up whether or not the page named the icon.
  std::string id = given_id.value_or(objects.new_tray_id());
  if (objects.tray(id) != nullptr)
    return std::unexpected("a tray icon with the id `" + id + "` already exists");
  auto tray = std::make_shared<TrayIcon>(id);
  tray->owner = window.label;
  TARNWICK_TRY_ASSIGN(auto icon, options.optional<ResourceId>("icon"));
  TARNWICK_TRY_ASSIGN(tray->icon, icon_of(objects.table(), icon));
  TARNWICK_TRY_ASSIGN(auto menu, options.optional<ResourceId>("menu"));
  TARNWICK_TRY_ASSIGN(tray->menu, menu_of(objects.table(), menu));
  TARNWICK_TRY_ASSIGN(tray->tooltip, options.optional<std::string>("tooltip"));
  TARNWICK_TRY_ASSIGN(tray->title, options.optional<std::string>("title"));
  TARNWICK_TRY_ASSIGN(auto menu_on_left_click, options.optional<bool>("menuOnLeftClick"));
  tray->menu_on_left_click = menu_on_left_click.value_or(true);
  TARNWICK_TRY_ASSIGN(auto icon_as_template, options.optional<bool>("iconAsTemplate"));
  tray->icon_as_template = icon_as_template.value_or(false);
  TARNWICK_TRY_ASSIGN(auto temp_dir, options.optional<std::string>("tempDirPath"));
  TARNWICK_TRY_ASSIGN(tray->temp_dir, temp_dir_of(temp_dir, "tempDirPath"));
  TARNWICK_TRY_ASSIGN(ResourceId rid, objects.add_tray(tray));
  return HeldObject{rid, id};
}

Answer<std::optional<ResourceId>> get_by_id(ShellObjects& objects, const std::string& id) {
  auto tray = objects.tray(id);
  if (!tray)
    return std::optional<ResourceId>{};
  return objects.table().id_of(tray, tray->owner);
}

Done remove_by_id(ShellObjects& objects, const std::string& id) {
  auto tray = objects.tray(id);
  if (!tray)
    return std::unexpected("no tray icon with the id `" + id + "`");
  return objects.close(objects.table().id_of(tray, tray->owner));
}

// One setter: it reads its arguments into a copy of the tray, so a bad
// argument changes nothing, then applies the copy and shows it.
template <class Read>
auto setter(Read read) {
  return [read](ShellObjects& objects, ResourceId rid, const auto&... args) -> Done {
    TARNWICK_TRY_ASSIGN(auto tray, objects.table().get<TrayIcon>(rid));
    TrayIcon next = *tray;
    TARNWICK_TRY(read(objects, next, args...));
    tray->icon = std::move(next.icon);
    tray->icon_as_template = next.icon_as_template;
    tray->menu = std::move(next.menu);
    tray->menu_on_left_click = next.menu_on_left_click;
    tray->temp_dir = std::move(next.temp_dir);
    tray->title = std::move(next.title);
    tray->tooltip = std::move(next.tooltip);
    tray->visible = next.visible;
    return objects.host().show_tray(tray);
  };
}

Done read_icon(ShellObjects& objects, TrayIcon& next, const LaterOptional<ResourceId>& icon) {
  TARNWICK_TRY_ASSIGN(auto rid, icon.read());
  TARNWICK_TRY_ASSIGN(next.icon, icon_of(objects.table(), rid));
  return {};
}

Done read_as_template(ShellObjects&, TrayIcon& next, const Later<bool>& as_template) {
  TARNWICK_TRY_ASSIGN(next.icon_as_template, as_template.read());
  return {};
}

Done read_icon_with_as_template(ShellObjects& objects, TrayIcon& next,
                                const LaterOptional<ResourceId>& icon,
                                const Later<bool>& as_template) {
  TARNWICK_TRY(read_icon(objects, next, icon));
  return read_as_template(objects, next, as_template);
}

Done read_menu(ShellObjects& objects, TrayIcon& next, const LaterOptional<ResourceId>& menu) {
  TARNWICK_TRY_ASSIGN(auto rid, menu.read());
  TARNWICK_TRY_ASSIGN(next.menu, menu_of(objects.table(), rid));
  return {};
}

Done read_on_left(ShellObjects&, TrayIcon& next, const Later<bool>& on_left) {
  TARNWICK_TRY_ASSIGN(next.menu_on_left_click, on_left.read());
  return {};
}

Done read_temp_dir(ShellObjects&, TrayIcon& next, const LaterOptional<std::string>& path) {
  TARNWICK_TRY_ASSIGN(auto text, path.read());
  TARNWICK_TRY_ASSIGN(next.temp_dir, temp_dir_of(text, "path"));
  return {};
}

Done read_title(ShellObjects&, TrayIcon& next, const LaterOptional<std::string>& title) {
  TARNWICK_TRY_ASSIGN(next.title, title.read());
  return {};
}

Done read_tooltip(ShellObjects&, TrayIcon& next, const LaterOptional<std::string>& tooltip) {
  TARNWICK_TRY_ASSIGN(next.tooltip, tooltip.read());
  return {};
}

Done read_visible(ShellObjects&, TrayIcon& next, const Later<bool>& visible) {
  TARNWICK_TRY_ASSIGN(next.visible, visible.read());
  return {};
}

}  // namespace

void register_tray_commands(command::CommandTable& table) {
  using command::CallingWindowHandle;
  const command::State<ShellObjects> objects{"objects"};
  const LaterOptionalArg<ResourceId> icon{"icon"};
  const LaterArg<bool> as_template{"asTemplate"};

  table.add_sync("plugin:tray|new", tray_new, CallingWindowHandle{}, objects,
                 MembersArg{"options", "TrayOptions"});
  table.add_sync("plugin:tray|get_by_id", get_by_id, objects, Arg<std::string>{"id"});
  table.add_sync("plugin:tray|remove_by_id", remove_by_id, objects, Arg<std::string>{"id"});
  table.add_sync("plugin:tray|set_icon", setter(read_icon), objects, kRid, icon);
  table.add_sync("plugin:tray|set_icon_as_template", setter(read_as_template), objects, kRid,
                 as_template);
  table.add_sync("plugin:tray|set_icon_with_as_template", setter(read_icon_with_as_template),
                 objects, kRid, icon, as_template);
  table.add_sync("plugin:tray|set_menu", setter(read_menu), objects, kRid,
                 LaterOptionalArg<ResourceId>{"menu"});
  table.add_sync("plugin:tray|set_show_menu_on_left_click", setter(read_on_left), objects, kRid,
                 LaterArg<bool>{"onLeft"});
  table.add_sync("plugin:tray|set_temp_dir_path", setter(read_temp_dir), objects, kRid,
                 LaterOptionalArg<std::string>{"path"});
  table.add_sync("plugin:tray|set_title", setter(read_title), objects, kRid,
                 LaterOptionalArg<std::string>{"title"});
  table.add_sync("plugin:tray|set_tooltip", setter(read_tooltip), objects, kRid,
                 LaterOptionalArg<std::string>{"tooltip"});
  table.add_sync("plugin:tray|set_visible", setter(read_visible), objects, kRid,
                 LaterArg<bool>{"visible"});
}

}  // namespace tarnwick::platform::objects::detail
