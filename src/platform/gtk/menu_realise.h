// Menus realised as GMenu models over actions (private to this folder): the
// one way the shell turns a menu into something GTK shows, used for the
// application's menu bar, window menu bars, context menus and tray menus.
// Separators become section breaks, since a GMenu has no separator item.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform::gtk {

struct RealisedEntry {
  enum class Kind { action, separator, submenu };
  Kind kind = Kind::action;
  std::string title;
  bool enabled = true;
  std::optional<bool> checked;             // a check item, with its state
  std::optional<std::string> accelerator;  // GTK's syntax ("<Primary>n")
  bool bind_accelerator = true;            // false: shown beside the title only
  std::shared_ptr<GIcon> icon;
  std::function<void()> activate;
  std::vector<RealisedEntry> children;  // a submenu's entries
};

// A GIcon held by a shared pointer.
std::shared_ptr<GIcon> shared_icon(GIcon* owned);

// The actions of one realised menu in one action map ("{prefix}.item-{n}",
// n counted per run, so realisations never clash); they and their
// accelerators go when it is cleared or destroyed.
class RealisedMenu {
 public:
  // `app` takes the accelerators; nullptr: none are installed.
  RealisedMenu(GActionMap* map, std::string prefix, GtkApplication* app);
  ~RealisedMenu();
  RealisedMenu(const RealisedMenu&) = delete;
  RealisedMenu& operator=(const RealisedMenu&) = delete;

  // The model of `entries`; the previous actions go first.
  glib::Object<GMenu> build(const std::vector<RealisedEntry>& entries);
  void clear();

 private:
  // An item or submenu at the end of `menu`.
  void append(GMenu* menu, const RealisedEntry& entry);
  // Entries in sections, one section between separators.
  void fill(GMenu* menu, const std::vector<RealisedEntry>& entries);
  std::string add_action(const RealisedEntry& entry);

  glib::Object<GActionMap> map_;
  std::string prefix_;
  GtkApplication* app_;
  std::vector<std::string> names_;
};

}  // namespace tarnwick::platform::gtk
