// The application's menu bar as plain data: submenus of command items,
// standard items and separators. The menu module builds it; the window shell
// realises it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::platform {

// A parsed keyboard shortcut. `command` is the platform's primary modifier.
struct Shortcut {
  bool command = false;
  bool control = false;
  bool option = false;
  bool shift = false;
  std::string key;  // canonical key name: "A", "0", "BracketRight", "F5", "ArrowUp", …
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

struct CommandItem {
  std::string id;  // what "menu-command" carries when the item is chosen
  std::string title;
  bool enabled = true;
  std::optional<Shortcut> shortcut;
  friend bool operator==(const CommandItem&, const CommandItem&) = default;
};

enum class StandardKind {
  about,
  services,
  hide,
  hide_others,
  show_all,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  zoom,
  close_window,
};

struct StandardItem {
  StandardKind kind;
  std::string title;
  friend bool operator==(const StandardItem&, const StandardItem&) = default;
};

struct Separator {
  friend bool operator==(const Separator&, const Separator&) = default;
};

using MenuItem = std::variant<CommandItem, StandardItem, Separator>;

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
  bool help = false;  // registered as the application's help menu
  friend bool operator==(const Submenu&, const Submenu&) = default;
};

struct MenuBar {
  std::vector<Submenu> menus;
};

}  // namespace tarnwick::platform
