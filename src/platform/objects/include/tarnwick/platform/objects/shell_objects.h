// The objects the shell holds for pages (images, menus, tray icons) as one
// managed state object, which the object commands (commands.h) take. Objects
// are named by their resource id ("rid"). What needs the desktop (showing
// menus and tray icons, the file-access rule) goes through `ObjectHost`,
// which the window shell implements and tests replace. Main thread only, but
// for the resource table.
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

  ObjectHost& host() { return host_; }
  ResourceTable& table() { return table_; }

  // Ids for the menu items and tray icons a page gives none:
  // "menu-item-{n}" and "tray-{n}", counted together.
  std::string new_menu_item_id() { return "menu-item-" + std::to_string(++generated_ids_); }
  std::string new_tray_id() { return "tray-" + std::to_string(++generated_ids_); }

  // The shown tray icon with the page's id `id`; nullptr when none.
  std::shared_ptr<TrayIcon> tray(std::string_view id) const;
  // Shows `tray` (its id not yet taken) and holds it for its page: its rid.
  std::expected<ResourceId, std::string> add_tray(std::shared_ptr<TrayIcon> tray);

  // Frees `rid`; an object that a shown menu still holds stays on screen, a
  // tray icon goes.
  std::expected<void, std::string> close(ResourceId rid);

  // The page of `label` is gone: its resources are freed, its tray icons
  // removed.
  void page_gone(std::string_view label);

  // The user chose `item` in a shown menu: a check item flips, then its page
  // hears "menu-command" with the item's id.
  void item_activated(const std::shared_ptr<MenuEntry>& item);
  // The user clicked a tray icon: its page hears the tray event.
  void tray_clicked(const std::shared_ptr<TrayIcon>& tray, const TrayClick& click);

 private:
  void released(const std::shared_ptr<Resource>& resource);

  ObjectHost& host_;
  ResourceTable table_;
  std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> trays_;  // shown, by id
  std::uint64_t generated_ids_ = 0;  // for menu items and trays without an id
};

}  // namespace tarnwick::platform::objects
