// Tray icons held for a page: an icon in the desktop's status area with an
// optional menu, tooltip and title. The window shell shows it; these records
// hold what the page set.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tarnwick/platform/objects/image.h"
#include "tarnwick/platform/objects/menu.h"
#include "tarnwick/platform/objects/resource_table.h"

namespace tarnwick::platform::objects {

class TrayIcon final : public Resource {
 public:
  static constexpr std::string_view expected_name = "a tray icon";
  explicit TrayIcon(std::string id) : id(std::move(id)) {}
  std::string_view kind_name() const override { return "tray icon"; }

  const std::string id;  // the page's name for it, unique among the open trays
  std::shared_ptr<Image> icon;
  // Template images are a convention of another desktop (a monochrome mask
  // tinted by the system); kept so the page reads back what it set.
  bool icon_as_template = false;
  std::shared_ptr<MenuEntry> menu;
  bool menu_on_left_click = true;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool visible = true;
  std::optional<std::filesystem::path> temp_dir;
  std::string owner;  // the window whose page made it
};

// One click on a tray icon, as the shell saw it.
struct TrayClick {
  enum class Button { left, right, middle };
  Button button = Button::left;
  bool pressed = true;  // a press, or a release
  bool double_click = false;
  double x = 0, y = 0;  // on the screen, in logical pixels
};

}  // namespace tarnwick::platform::objects
