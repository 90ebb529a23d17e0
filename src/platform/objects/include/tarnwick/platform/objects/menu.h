// Menus held for a page: a menu (a bar or a context menu) holds submenus and
// items; a submenu holds items and further submenus. Items are plain items,
// check items, items with an icon, and predefined items (a separator or one of
// the shell's standard items, carried out by the shell itself). An object may
// sit in several menus at once; a menu never contains itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/platform/menu_bar.h"
#include "tarnwick/platform/objects/image.h"
#include "tarnwick/platform/objects/resource_table.h"

namespace tarnwick::platform::objects {

enum class EntryKind { menu, submenu, item, check, icon, predefined };

// The wire names of the kinds: "Menu", "Submenu", "MenuItem", "Check",
// "Icon", "Predefined".
std::string_view entry_kind_wire_name(EntryKind kind);
std::optional<EntryKind> entry_kind_from_wire(std::string_view name);

class MenuEntry final : public Resource {
 public:
  static constexpr std::string_view expected_name = "a menu or menu item";

  MenuEntry(EntryKind kind, std::string id) : kind(kind), id(std::move(id)) {}
  std::string_view kind_name() const override;

  const EntryKind kind;
  std::string id;  // what "menu-command" carries when the item is chosen
  std::string text;
  bool enabled = true;
  bool checked = false;                           // check items
  std::optional<Shortcut> accelerator;            // items, check and icon items
  std::shared_ptr<Image> icon;                    // icon items; may be empty
  std::optional<StandardKind> standard;           // predefined items; none: a separator
  std::vector<std::shared_ptr<MenuEntry>> items;  // menus and submenus
  std::string owner;                              // the window whose page made it

  bool is_container() const { return kind == EntryKind::menu || kind == EntryKind::submenu; }
  bool is_separator() const { return kind == EntryKind::predefined && !standard; }
  // Whether `other` is this entry or lies anywhere below it.
  bool reaches(const MenuEntry& other) const;
};

// The wire names of the predefined items: "Separator", "About", "Services",
// "Hide", "HideOthers", "ShowAll", "Quit", "Undo", "Redo", "Cut", "Copy",
// "Paste", "SelectAll", "Minimize", "Zoom", "CloseWindow". False for any
// other name; `standard` is left empty for "Separator".
bool predefined_from_wire(std::string_view name, std::optional<StandardKind>& standard);
// The English title a predefined item has when the page gives none.
std::string default_predefined_text(StandardKind kind);

// The shell's default menu: File (Close Window, Quit), Edit (Undo, Redo, Cut,
// Copy, Paste, Select All), Window (Minimize, Zoom).
MenuBar default_menu_bar();

}  // namespace tarnwick::platform::objects
