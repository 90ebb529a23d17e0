// The application menu: the bar built from the front end's sections, commands
// and labels with the standard items in their standard places, its
// installation, and the forwarding of clicks as "menu-command".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/menu/records.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/platform/menu_bar.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::menu {

platform::CommandItem item_for(const MenuCommand& command);

platform::MenuBar build(const std::vector<MenuSection>& sections,
                        const std::vector<MenuCommand>& commands, const MenuLabels& labels);

std::expected<void, std::string> menu_install(platform::App& app,
                                              const std::vector<MenuSection>& sections,
                                              const std::vector<MenuCommand>& commands,
                                              const MenuLabels& labels);

// A click on one of the front end's items: "menu-command" with the id to
// `window`, the one the person is in, whichever window that is, so the
// command runs there and nowhere else.
void on_menu_event(platform::App& app, std::optional<std::string_view> window, std::string_view id);

void register_menu_commands(command::CommandTable& table);

}  // namespace tarnwick::menu
