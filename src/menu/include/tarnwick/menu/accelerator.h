// Keyboard shortcuts as the front end writes them ("CmdOrCtrl+Shift+BracketRight").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/platform/menu_bar.h"

namespace tarnwick::menu {

// nullopt when the text does not parse (unknown modifier or key, empty token).
std::optional<platform::Shortcut> parse_accelerator(std::string_view text);

// The shortcut in GTK's accelerator syntax ("<Primary><Shift>bracketright");
// the primary modifier is Control on Linux.
std::string gtk_accelerator(const platform::Shortcut& shortcut);

}  // namespace tarnwick::menu
