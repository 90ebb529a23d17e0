// Menu objects: kind names on the wire and in messages, the predefined items,
// the containment test and the shell's default menu.
#include "tarnwick/platform/objects/menu.h"

#include <array>
#include <utility>

namespace tarnwick::platform::objects {
namespace {

// Both lookups below walk this one table, so a wire name and its kind cannot drift apart between
// the two directions. A new EntryKind needs a row here as well as a case in MenuEntry::kind_name.
constexpr std::array<std::pair<EntryKind, std::string_view>, 6> kKindWireNames{{
    {EntryKind::menu, "Menu"},
    {EntryKind::submenu, "Submenu"},
    {EntryKind::item, "MenuItem"},
    {EntryKind::check, "Check"},
    {EntryKind::icon, "Icon"},
    {EntryKind::predefined, "Predefined"},
}};

struct Predefined {
  std::string_view wire;
  StandardKind kind;
  std::string_view title;
};

// "Separator" has no row because it has no StandardKind; predefined_from_wire answers it before it
// searches here. The wire name is what pages send, while the title is shown text, so "SelectAll"
// is matched but "Select All" is displayed.
constexpr std::array<Predefined, 15> kPredefined{{
    {"About", StandardKind::about, "About"},
    {"Services", StandardKind::services, "Services"},
    {"Hide", StandardKind::hide, "Hide"},
    {"HideOthers", StandardKind::hide_others, "Hide Others"},
    {"ShowAll", StandardKind::show_all, "Show All"},
    {"Quit", StandardKind::quit, "Quit"},
    {"Undo", StandardKind::undo, "Undo"},
    {"Redo", StandardKind::redo, "Redo"},
    {"Cut", StandardKind::cut, "Cut"},
    {"Copy", StandardKind::copy, "Copy"},
    {"Paste", StandardKind::paste, "Paste"},
    {"SelectAll", StandardKind::select_all, "Select All"},
    {"Minimize", StandardKind::minimize, "Minimize"},
    {"Zoom", StandardKind::zoom, "Zoom"},
    {"CloseWindow", StandardKind::close_window, "Close Window"},
}};

}  // namespace

std::string_view entry_kind_wire_name(EntryKind kind) {
  for (const auto& [k, name] : kKindWireNames)
    if (k == kind)
      return name;
  // Reached only by a kind that has no row in the table.
  return "";
}

std::optional<EntryKind> entry_kind_from_wire(std::string_view name) {
  for (const auto& [kind, wire] : kKindWireNames)
    if (wire == name)
      return kind;
  return std::nullopt;
}

std::string_view MenuEntry::kind_name() const {
  switch (kind) {
    case EntryKind::menu:
      return "menu";
    case EntryKind::submenu:
      return "submenu";
    case EntryKind::item:
      return "menu item";
    case EntryKind::check:
      return "check menu item";
    case EntryKind::icon:
      return "icon menu item";
    case EntryKind::predefined:
      return "predefined menu item";
  }
  return "menu item";
}

bool MenuEntry::reaches(const MenuEntry& other) const {
  if (this == &other)
    return true;
  for (const auto& item : items)
    if (item->reaches(other))
      return true;
  return false;
}

bool predefined_from_wire(std::string_view name, std::optional<StandardKind>& standard) {
  // Cleared first, so that a value the caller held before cannot survive a "Separator" or an
  // unknown name. Both leave it empty, and only the returned bool tells them apart.
  standard.reset();
  if (name == "Separator")
    return true;
  for (const auto& p : kPredefined) {
    if (p.wire == name) {
      standard = p.kind;
      return true;
    }
  }
  return false;
}

std::string default_predefined_text(StandardKind kind) {
  for (const auto& p : kPredefined)
    if (p.kind == kind)
      return std::string(p.title);
  // A kind without a row gets an empty title, not an error.
  return {};
}

// Titles come from the same table that names predefined items made by pages, so "Quit" reads alike
// in both.
MenuBar default_menu_bar() {
  auto standard = [](StandardKind kind) -> MenuItem {
    return StandardItem{kind, default_predefined_text(kind)};
  };
  MenuBar bar;
  bar.menus.push_back(Submenu{
      "File", {standard(StandardKind::close_window), Separator{}, standard(StandardKind::quit)}});
  bar.menus.push_back(
      Submenu{"Edit",
              {standard(StandardKind::undo), standard(StandardKind::redo), Separator{},
               standard(StandardKind::cut), standard(StandardKind::copy),
               standard(StandardKind::paste), standard(StandardKind::select_all)}});
  bar.menus.push_back(
      Submenu{"Window", {standard(StandardKind::minimize), standard(StandardKind::zoom)}});
  return bar;
}

}  // namespace tarnwick::platform::objects
