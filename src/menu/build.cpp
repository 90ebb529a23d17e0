// Building the bar: the application menu, the sections in order (Edit with
// its standard items), Window, and Help last.
#include <algorithm>

#include "tarnwick/menu/menu.h"
#include "tarnwick/platform/menu_text/menu_text.h"

namespace tarnwick::menu {
namespace {

using platform::MenuItem;
using platform::Separator;
using platform::StandardItem;
using platform::StandardKind;
using platform::Submenu;

// Turns the front end's sections, commands and labels into one platform::MenuBar. build puts the
// application menu first, then the sections in the order given, then Window, and Help at the end.
// Commands reach a menu through append_commands_of, which compares their menu field with the
// section id and keeps their given order. A command whose menu matches none of the menus being
// filled appears nowhere.
MenuItem standard(StandardKind kind, const std::string& label) {
  return StandardItem{kind, platform::menu_text::display_title(label)};
}

void append_commands_of(std::string_view menu, const std::vector<MenuCommand>& commands,
                        std::vector<MenuItem>& items) {
  for (const auto& command : commands)
    if (command.menu == menu)
      items.push_back(item_for(command));
}

}  // namespace

// A command that leaves out enabled counts as enabled, and one without an accelerator gets no
// shortcut.
platform::CommandItem item_for(const MenuCommand& command) {
  return {command.id, platform::menu_text::display_title(command.title),
          command.enabled.value_or(true),
          command.accelerator ? platform::menu_text::parse_accelerator(*command.accelerator)
                              : std::nullopt};
}

platform::MenuBar build(const std::vector<MenuSection>& sections,
                        const std::vector<MenuCommand>& commands, const MenuLabels& labels) {
  platform::MenuBar bar;

  Submenu app{"Tarnwick", {standard(StandardKind::about, labels.about)}, false};
  // Checked first so that two separators never meet: without commands the menu runs About,
  // separator, Services; with two it runs About, separator, both commands, separator, Services.
  const bool has_app_commands = std::any_of(commands.begin(), commands.end(),
                                            [](const MenuCommand& c) { return c.menu == "app"; });
  if (has_app_commands) {
    app.items.push_back(Separator{});
    append_commands_of("app", commands, app.items);
  }
  app.items.insert(app.items.end(), {Separator{}, standard(StandardKind::services, labels.services),
                                     Separator{}, standard(StandardKind::hide, labels.hide),
                                     standard(StandardKind::hide_others, labels.hide_others),
                                     standard(StandardKind::show_all, labels.show_all), Separator{},
                                     standard(StandardKind::quit, labels.quit)});
  bar.menus.push_back(std::move(app));

  for (const auto& section : sections) {
    // These two have fixed places outside the loop, and adding them here would show them twice.
    // The title of an "app" section is not used.
    if (section.id == "app" || section.id == "help")
      continue;
    Submenu menu{platform::menu_text::display_title(section.title), {}, false};
    append_commands_of(section.id, commands, menu.items);
    // The section's own commands come before the standard items. With one command the menu reads:
    // command, separator, Undo, Redo, separator, Cut, Copy, Paste, Select All.
    if (section.id == "edit") {
      menu.items.insert(menu.items.end(), {Separator{}, standard(StandardKind::undo, labels.undo),
                                           standard(StandardKind::redo, labels.redo), Separator{},
                                           standard(StandardKind::cut, labels.cut),
                                           standard(StandardKind::copy, labels.copy),
                                           standard(StandardKind::paste, labels.paste),
                                           standard(StandardKind::select_all, labels.select_all)});
    }
    bar.menus.push_back(std::move(menu));
  }

  // Added whatever the sections hold.
  bar.menus.push_back(Submenu{
      platform::menu_text::display_title(labels.window),
      {standard(StandardKind::minimize, labels.minimize), standard(StandardKind::zoom, labels.zoom),
       Separator{}, standard(StandardKind::close_window, labels.close_window)},
      false});

  // Takes the first "help" section; the loop above has skipped them all. Sections file, help, edit
  // thus give Tarnwick, file, edit, Window, help. Without such a section there is no Help menu,
  // and "help" commands are left out.
  auto help = std::find_if(sections.begin(), sections.end(),
                           [](const MenuSection& s) { return s.id == "help"; });
  if (help != sections.end()) {
    Submenu menu{platform::menu_text::display_title(help->title), {}, true};
    append_commands_of("help", commands, menu.items);
    bar.menus.push_back(std::move(menu));
  }
  return bar;
}

}  // namespace tarnwick::menu
