// Menu texts as the front end writes them: titles with mnemonic marks
// ("&File") and keyboard shortcuts ("CmdOrCtrl+Shift+BracketRight"), and the
// shortcuts in GTK's syntax. Free of any toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/platform/menu_bar.h"

namespace tarnwick::platform::menu_text {

// A title as shown: a single "&" (a mnemonic mark) is removed, "&&" shows "&".
std::string display_title(std::string_view title);

// nullopt when the text does not parse (unknown modifier or key, empty token).
std::optional<Shortcut> parse_accelerator(std::string_view text);

// The shortcut of a standard item on this desktop: Quit Ctrl+Q, Minimize
// Ctrl+M and Close Window Ctrl+Shift+W (Ctrl+W closes the page's tab); the
// editing items keep none, so their keys stay with the web view.
std::optional<Shortcut> standard_shortcut(StandardKind kind);

// The shortcut in GTK's accelerator syntax ("<Primary><Shift>bracketright");
// the primary modifier is Control on Linux.
std::string gtk_accelerator(const Shortcut& shortcut);

}  // namespace tarnwick::platform::menu_text
