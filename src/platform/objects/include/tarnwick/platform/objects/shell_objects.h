// The shell's object commands for pages: the plugins "image", "resources",
// "menu" and "tray". Arguments are JSON objects with camelCase keys; objects
// are named by their resource id under "rid". What needs the desktop (showing
// menus and tray icons, the file-access rule) goes through `ObjectHost`,
// which the window shell implements and tests replace.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/json/json.h"
#include "tarnwick/platform/objects/image.h"
#include "tarnwick/platform/objects/menu.h"
#include "tarnwick/platform/objects/resource_table.h"
#include "tarnwick/platform/objects/tray.h"

namespace tarnwick::platform::objects {

// A point in a window, in logical pixels from its top left corner.
struct Point {
  double x = 0, y = 0;
};

// The event a chosen menu item sends to the page that made it; the payload
// is the item's id as a JSON string.
inline constexpr std::string_view kMenuEvent = "menu-command";
// The event a click on a tray icon sends to the page that made it.
inline constexpr std::string_view kTrayEvent = "tray:event";

class ObjectHost {
 public:
  virtual ~ObjectHost() = default;

  // Whether the page may read this local file (the rule of "from_path").
  virtual bool may_read_file(const std::filesystem::path& path) = 0;

  // Shows `menu` as the application's menu bar.
  virtual std::expected<void, std::string> set_app_menu(const std::shared_ptr<MenuEntry>& menu) = 0;
  // Shows `menu` as the menu bar of the window `label` only.
  virtual std::expected<void, std::string> set_window_menu(
      std::string_view label, const std::shared_ptr<MenuEntry>& menu) = 0;
  // Pops `menu` up as a context menu in the window `label`, at `at` or at the
  // pointer.
  virtual std::expected<void, std::string> popup(const std::shared_ptr<MenuEntry>& menu,
                                                 std::string_view label,
                                                 std::optional<Point> at) = 0;
  // Some menu object changed: whatever shows menus rebuilds them.
  virtual void menus_changed() = 0;

  // Shows a new tray icon or applies a changed one.
  virtual std::expected<void, std::string> show_tray(const std::shared_ptr<TrayIcon>& tray) = 0;
  virtual void remove_tray(const TrayIcon& tray) = 0;

  // Whether `label` names an open window.
  virtual bool has_window(std::string_view label) = 0;
  virtual void emit_to(std::string_view label, std::string_view event,
                       const json::Json& payload) = 0;
};

class ShellObjects {
 public:
  static constexpr std::string_view state_name = "ShellObjects";

  explicit ShellObjects(ObjectHost& host) : host_(host) {}

  // Runs "plugin:{plugin}|{command}" for the page of window `caller`;
  // nullopt when it is none of these plugins' commands.
  std::optional<std::expected<json::Json, std::string>> handle(std::string_view plugin,
                                                               std::string_view command,
                                                               const json::Json& args,
                                                               std::string_view caller);

  // The page of `label` is gone: its resources are freed, its tray icons
  // removed.
  void page_gone(std::string_view label);

  // The user chose `item` in a shown menu: a check item flips, then its page
  // hears "menu-command" with the item's id.
  void item_activated(const std::shared_ptr<MenuEntry>& item);
  // The user clicked a tray icon: its page hears the tray event.
  void tray_clicked(const std::shared_ptr<TrayIcon>& tray, const TrayClick& click);

  ResourceTable& table() { return table_; }

 private:
  using Outcome = std::expected<json::Json, std::string>;
  std::optional<Outcome> image_command(std::string_view command, const json::Json& args,
                                       std::string_view caller);
  std::optional<Outcome> menu_command(std::string_view command, const json::Json& args,
                                      std::string_view caller);
  std::optional<Outcome> tray_command(std::string_view command, const json::Json& args,
                                      std::string_view caller);
  Outcome close_resource(const json::Json& args);
  void released(const std::shared_ptr<Resource>& resource);

  ObjectHost& host_;
  ResourceTable table_;
  std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> trays_;  // shown, by id
  std::uint64_t generated_ids_ = 0;  // for menu items and trays without an id
};

}  // namespace tarnwick::platform::objects
