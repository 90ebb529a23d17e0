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
#include "tarnwick/platform/objects/shell_objects.h"

namespace tarnwick::platform::objects {
namespace {

using Outcome = std::expected<json::Json, std::string>;

std::expected<std::shared_ptr<MenuEntry>, std::string> tray_menu_arg(ResourceTable& table,
                                                                     const detail::Args& in) {
  TARNWICK_TRY_ASSIGN(auto rid, in.optional<ResourceId>("menu"));
  if (!rid)
    return std::shared_ptr<MenuEntry>{};
  TARNWICK_TRY_ASSIGN(auto menu, table.get<MenuEntry>(*rid));
  if (!menu->is_container())
    return std::unexpected(ResourceTable::wrong_kind(*rid, *menu, "a menu or submenu"));
  return menu;
}

std::expected<std::shared_ptr<Image>, std::string> tray_icon_arg(ResourceTable& table,
                                                                 const detail::Args& in) {
  TARNWICK_TRY_ASSIGN(auto rid, in.optional<ResourceId>("icon"));
  if (!rid)
    return std::shared_ptr<Image>{};
  return table.get<Image>(*rid);
}

std::expected<std::optional<std::filesystem::path>, std::string> temp_dir_arg(
    const detail::Args& in, std::string_view key) {
  TARNWICK_TRY_ASSIGN(auto text, in.optional<std::string>(key));
  if (!text)
    return std::optional<std::filesystem::path>{};
  std::filesystem::path path(*text);
  if (!path.is_absolute())
    return std::unexpected("invalid args `" + std::string(key) + "`: `" + *text +
                           "` is not an absolute path");
  return std::optional<std::filesystem::path>{path.lexically_normal()};
}

}  // namespace

std::optional<std::expected<json::Json, std::string>> ShellObjects::tray_command(
    std::string_view command, const json::Json& args, std::string_view caller) {
  auto opened = detail::open_args(args);
  if (!opened)
    return std::unexpected(opened.error());
  const detail::Args& in = *opened;

  if (command == "new") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(auto options, in.object("options"));
      TARNWICK_TRY_ASSIGN(std::optional<std::string> given_id, options.optional<std::string>("id"));
      std::string id = given_id.value_or("tray-" + std::to_string(++generated_ids_));
      if (trays_.contains(id))
        return std::unexpected("a tray icon with the id `" + id + "` already exists");
      auto tray = std::make_shared<TrayIcon>(id);
      tray->owner = std::string(caller);
      TARNWICK_TRY_ASSIGN(tray->icon, tray_icon_arg(table_, options));
      TARNWICK_TRY_ASSIGN(tray->menu, tray_menu_arg(table_, options));
      TARNWICK_TRY_ASSIGN(tray->tooltip, options.optional<std::string>("tooltip"));
      TARNWICK_TRY_ASSIGN(tray->title, options.optional<std::string>("title"));
      TARNWICK_TRY_ASSIGN(auto menu_on_left_click, options.optional<bool>("menuOnLeftClick"));
      tray->menu_on_left_click = menu_on_left_click.value_or(true);
      TARNWICK_TRY_ASSIGN(auto icon_as_template, options.optional<bool>("iconAsTemplate"));
      tray->icon_as_template = icon_as_template.value_or(false);
      TARNWICK_TRY_ASSIGN(tray->temp_dir, temp_dir_arg(options, "tempDirPath"));
      TARNWICK_TRY(host_.show_tray(tray));
      trays_.emplace(id, tray);
      json::Json out = json::Json::object();
      out["rid"] = table_.add(tray, tray->owner);
      out["id"] = id;
      return out;
    }();
  }

  if (command == "get_by_id" || command == "remove_by_id") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(auto id, in.required<std::string>("id"));
      auto it = trays_.find(id);
      if (it == trays_.end()) {
        if (command == "get_by_id")
          return json::Json(nullptr);
        return std::unexpected("no tray icon with the id `" + id + "`");
      }
      auto tray = it->second;
      ResourceId rid = table_.id_of(tray, tray->owner);
      if (command == "get_by_id")
        return json::Json(rid);
      TARNWICK_TRY_ASSIGN(auto closed, table_.close(rid));
      released(std::move(closed));
      return json::Json(nullptr);
    }();
  }

  static constexpr std::string_view kSetters[] = {"set_icon",
                                                  "set_icon_as_template",
                                                  "set_icon_with_as_template",
                                                  "set_menu",
                                                  "set_show_menu_on_left_click",
                                                  "set_temp_dir_path",
                                                  "set_title",
                                                  "set_tooltip",
                                                  "set_visible"};
  if (std::find(std::begin(kSetters), std::end(kSetters), command) == std::end(kSetters))
    return std::nullopt;

  return [&]() -> Outcome {
    TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
    TARNWICK_TRY_ASSIGN(auto tray, table_.get<TrayIcon>(rid));
    // Read everything first, so a bad argument changes nothing.
    TrayIcon next = *tray;
    if (command == "set_icon" || command == "set_icon_with_as_template") {
      TARNWICK_TRY_ASSIGN(next.icon, tray_icon_arg(table_, in));
    }
    if (command == "set_icon_as_template" || command == "set_icon_with_as_template") {
      TARNWICK_TRY_ASSIGN(next.icon_as_template, in.required<bool>("asTemplate"));
    }
    if (command == "set_menu") {
      TARNWICK_TRY_ASSIGN(next.menu, tray_menu_arg(table_, in));
    }
    if (command == "set_show_menu_on_left_click") {
      TARNWICK_TRY_ASSIGN(next.menu_on_left_click, in.required<bool>("onLeft"));
    }
    if (command == "set_temp_dir_path") {
      TARNWICK_TRY_ASSIGN(next.temp_dir, temp_dir_arg(in, "path"));
    }
    if (command == "set_title") {
      TARNWICK_TRY_ASSIGN(next.title, in.optional<std::string>("title"));
    }
    if (command == "set_tooltip") {
      TARNWICK_TRY_ASSIGN(next.tooltip, in.optional<std::string>("tooltip"));
    }
    if (command == "set_visible") {
      TARNWICK_TRY_ASSIGN(next.visible, in.required<bool>("visible"));
    }
    tray->icon = std::move(next.icon);
    tray->icon_as_template = next.icon_as_template;
    tray->menu = std::move(next.menu);
    tray->menu_on_left_click = next.menu_on_left_click;
    tray->temp_dir = std::move(next.temp_dir);
    tray->title = std::move(next.title);
    tray->tooltip = std::move(next.tooltip);
    tray->visible = next.visible;
    TARNWICK_TRY(host_.show_tray(tray));
    return json::Json(nullptr);
  }();
}

}  // namespace tarnwick::platform::objects
