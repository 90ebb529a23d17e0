// Installing the bar, forwarding clicks, and the "menu_install" binding.
#include "tarnwick/command/table.h"
#include "tarnwick/menu/menu.h"

namespace tarnwick::menu {

// Carries the menu both ways: menu_install builds the bar from the front end's records and returns
// the app's own result, while on_menu_event sends a clicked item's id back to a window.
std::expected<void, std::string> menu_install(platform::App& app,
                                              const std::vector<MenuSection>& sections,
                                              const std::vector<MenuCommand>& commands,
                                              const MenuLabels& labels) {
  return app.install_menu(build(sections, commands, labels));
}

void on_menu_event(platform::App& app, std::optional<std::string_view> window,
                   std::string_view id) {
  // A click that comes with no window is dropped instead of being sent to some other one.
  if (window)
    app.emit_to(*window, "menu-command", json::Json(std::string(id)));
}

void register_menu_commands(command::CommandTable& table) {
  using command::AppHandle;
  using command::Arg;
  // The descriptors follow menu_install's parameter order.
  table.add_sync("menu_install", menu_install, AppHandle{},
                 Arg<std::vector<MenuSection>>{"sections"},
                 Arg<std::vector<MenuCommand>>{"commands"}, Arg<MenuLabels>{"labels"});
}

}  // namespace tarnwick::menu
