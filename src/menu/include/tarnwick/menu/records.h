// The records of "menu_install": the sections, commands and labels that the
// front end sends. Each may come as an object or as an array of its values in
// declaration order.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/json/json.h"

namespace tarnwick::menu {

struct MenuSection {
  static constexpr std::string_view json_name = "MenuSection";
  std::string id;
  std::string title;
  static std::expected<MenuSection, std::string> from_json(const json::Json& value);
};

struct MenuCommand {
  static constexpr std::string_view json_name = "MenuCommand";
  std::string id;
  std::string title;
  std::string menu;
  std::optional<std::string> accelerator;
  std::optional<bool> enabled;
  static std::expected<MenuCommand, std::string> from_json(const json::Json& value);
};

struct MenuLabels {
  static constexpr std::string_view json_name = "MenuLabels";
  std::string about, services, hide, hide_others, show_all, quit;
  std::string undo, redo, cut, copy, paste, select_all;
  std::string window, minimize, zoom, close_window;
  static std::expected<MenuLabels, std::string> from_json(const json::Json& value);
};

}  // namespace tarnwick::menu
