/*
 * Checks how accelerator text becomes a GTK accelerator string and which shortcuts the standard
 * menu items carry. Text goes through parse_accelerator, whose optional result is empty for text
 * outside the grammar, and what parses goes on to gtk_accelerator. The standard items start from
 * standard_shortcut and join the same path there. Menu titles are checked on their own through
 * display_title.
 */
#include <gtest/gtest.h>

#include "tarnwick/platform/menu_text/menu_text.h"

namespace tarnwick::platform::menu_text {
namespace {

TEST(MenuAccelerator, ParsesTheGrammar) {
  struct Case {
    const char* text;
    std::optional<std::string> gtk;  // nullopt: does not parse
  };
  // Names match in any case and with spaces around them, Alt and Option fold into one modifier,
  // and a repeated modifier adds nothing. A key alone is enough; a modifier alone, an empty part
  // or an unknown name is refused.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+BracketRight", "<Primary><Shift>bracketright"},
      {"  cmdorctrl + n ", "<Primary>n"},
      {"Ctrl+N", "<Control>n"},
      {"N", "n"},
      {"Alt+Option+Shift+Shift+F5", "<Alt><Shift>F5"},
      {"Command+KeyQ", "<Primary>q"},
      {"Super+Digit7", "<Primary>7"},
      {"CommandOrControl+=", "<Primary>equal"},
      {"Cmd+/", "<Primary>slash"},
      {"Cmd+`", "<Primary>grave"},
      {"ctrl+arrowup", "<Control>Up"},
      {"Up", "Up"},
      {"Shift+PageDown", "<Shift>Page_Down"},
      {"Numpad7", "KP_7"},
      {"NumpadAdd", "KP_Add"},
      {"F24", "F24"},
      {"Esc", "Escape"},
      {"Cmd+Space", "<Primary>space"},
      {"AudioVolumeMute", "XF86AudioMute"},
      {"Hyper+K", std::nullopt},
      {"Ctrl++K", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"Cmd+", std::nullopt},
      {"+K", std::nullopt},
      {"F25", std::nullopt},
      {"F0", std::nullopt},
      {"KeyAB", std::nullopt},
      {"Cmd+@", std::nullopt},
      {"Cmd+Hyper", std::nullopt},
  };
  for (const auto& c : cases) {
    auto shortcut = parse_accelerator(c.text);
    // Asserted first, so that *c.gtk below is read only when it holds a value.
    ASSERT_EQ(shortcut.has_value(), c.gtk.has_value()) << c.text;
    if (shortcut)
      EXPECT_EQ(gtk_accelerator(*shortcut), *c.gtk) << c.text;
  }
}

// Ctrl+W is the page's Close Tab; Close Window takes Ctrl+Shift+W, and the
// editing items leave their keys to the web view.
TEST(MenuAccelerator, StandardItemsOnThisDesktop) {
  const auto gtk = [](StandardKind kind) -> std::optional<std::string> {
    auto shortcut = standard_shortcut(kind);
    return shortcut ? std::optional(gtk_accelerator(*shortcut)) : std::nullopt;
  };
  EXPECT_EQ(gtk(StandardKind::close_window), "<Primary><Shift>w");
  EXPECT_NE(gtk(StandardKind::close_window), gtk_accelerator(*parse_accelerator("CmdOrCtrl+W")));
  EXPECT_EQ(gtk(StandardKind::quit), "<Primary>q");
  EXPECT_EQ(gtk(StandardKind::minimize), "<Primary>m");
  for (auto kind :
       {StandardKind::undo, StandardKind::redo, StandardKind::cut, StandardKind::copy,
        StandardKind::paste, StandardKind::select_all, StandardKind::zoom, StandardKind::about})
    EXPECT_EQ(gtk(kind), std::nullopt);
}

TEST(MenuAccelerator, KeepsCommandAndControlApart) {
  EXPECT_TRUE(parse_accelerator("Cmd+N")->command);
  EXPECT_FALSE(parse_accelerator("Cmd+N")->control);
  EXPECT_TRUE(parse_accelerator("Ctrl+N")->control);
  EXPECT_FALSE(parse_accelerator("Ctrl+N")->command);
  // The name of a key and the character it types must end as the same key.
  EXPECT_EQ(parse_accelerator("BracketRight")->key, parse_accelerator("]")->key);
}

TEST(MenuBuild, MnemonicsAreRemoved) {
  EXPECT_EQ(display_title("&File"), "File");
  EXPECT_EQ(display_title("Save && Quit"), "Save & Quit");
  // Read from the left: `a` stays, && gives one &, &b loses its mark, and the single & at the end
  // is dropped.
  EXPECT_EQ(display_title("a&&&b&"), "a&b");
}

}  // namespace
}  // namespace tarnwick::platform::menu_text
