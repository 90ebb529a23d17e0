// The shape of the built bar, and "menu_install" / "menu-command" on the
// headless shell.
#include <gtest/gtest.h>

#include "tarnwick/menu/menu.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::menu {
namespace {

using json::Json;
using platform::CommandItem;
using platform::Separator;
using platform::StandardItem;
using platform::StandardKind;

// The texts are given by position, in the field order of MenuLabels: six for the application menu,
// six for editing, four for the window menu. Swapping two would put a title on the wrong item
// without any error from the compiler.
MenuLabels labels() {
  return {"About",  "Services", "Hide", "Hide Others", "Show All", "Quit",
          "Undo",   "Redo",     "Cut",  "Copy",        "Paste",    "Select All",
          "Window", "Minimize", "Zoom", "Close Window"};
}

// One line per menu: "Title: item, item, …" with "-" for separators and
// "[id]" for command items.
std::vector<std::string> outline(const platform::MenuBar& bar) {
  // An item holds exactly one of the alternatives, so at most one of the three tests adds to the
  // line. A File menu with the commands "new" and "open" comes out as "File: [new] [open]".
  std::vector<std::string> out;
  for (const auto& menu : bar.menus) {
    std::string line = menu.title + (menu.help ? " (help):" : ":");
    for (const auto& item : menu.items) {
      if (std::holds_alternative<Separator>(item))
        line += " -";
      if (const auto* s = std::get_if<StandardItem>(&item))
        line += " " + s->title;
      if (const auto* c = std::get_if<CommandItem>(&item))
        line += " [" + c->id + "]";
    }
    out.push_back(line);
  }
  return out;
}

// Kept apart from "About" because the commands of the "app" section go between the two: with
// "prefs" the line reads "Tarnwick: About - [prefs] - Services" and so on.
const std::string kAppMenuTail = " - Services - Hide Hide Others Show All - Quit";

// The labels include the editing items, but they appear only when an "edit" section is asked for.
TEST(MenuBuild, EmptyGivesTheApplicationAndWindowMenusOnly) {
  EXPECT_EQ(outline(build({}, {}, labels())),
            (std::vector<std::string>{"Tarnwick: About" + kAppMenuTail,
                                      "Window: Minimize Zoom - Close Window"}));
}

TEST(MenuBuild, SectionsInTheirPlaces) {
  // The list is out of order on purpose. Help goes last, after Window, although it is listed
  // first, and of its two titles the first one counts. "&File" loses its ampersand, and the "app"
  // section adds no menu of its own, so its title is not shown.
  const std::vector<MenuSection> sections = {{"help", "Help"},   {"file", "&File"},
                                             {"edit", "Edit"},   {"help", "Second help"},
                                             {"app", "ignored"}, {"view", "View"}};
  // A command whose menu has no section is dropped without an error. That takes out "missing" and
  // also "window", since the standard Window menu does not stand in for a section with that id.
  const std::vector<MenuCommand> commands = {
      {"prefs", "Settings…", "app", "Cmd+,", std::nullopt},
      {"new", "New", "file", "Cmd+N", std::nullopt},
      {"docs", "Docs", "help", std::nullopt, std::nullopt},
      {"lost", "Lost", "window", std::nullopt, std::nullopt},
      {"open", "Open", "file", "Hyper+K", false},
      {"nowhere", "Nowhere", "missing", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(outline(build(sections, commands, labels())),
            (std::vector<std::string>{
                "Tarnwick: About - [prefs]" + kAppMenuTail,
                "File: [new] [open]",
                "Edit: - Undo Redo - Cut Copy Paste Select All",
                "View:",
                "Window: Minimize Zoom - Close Window",
                "Help (help): [docs]",
            }));
  const auto bar = build(sections, commands, labels());
  // Index 0 is the application menu, so index 1 is File. Its items keep the order of the commands,
  // which puts "open" second.
  const auto& open = std::get<CommandItem>(bar.menus[1].items[1]);
  EXPECT_FALSE(open.enabled);
  EXPECT_FALSE(open.shortcut);  // unparsable accelerator: no shortcut, no error
  EXPECT_TRUE(std::get<CommandItem>(bar.menus[1].items[0]).shortcut);
}

TEST(MenuBuild, AWindowSectionGetsItsOwnMenuBeforeWindow) {
  // The same kind of command that is dropped without a "window" section is kept here, in a menu of
  // its own. The standard Window menu still follows, unchanged.
  const auto bar = build({{"window", "Windows"}},
                         {{"tile", "Tile", "window", std::nullopt, std::nullopt}}, labels());
  EXPECT_EQ(outline(bar)[1], "Windows: [tile]");
  EXPECT_EQ(outline(bar)[2], "Window: Minimize Zoom - Close Window");
}

TEST(MenuInstall, InstallsAndForwardsClicks) {
  auto started = testing::HeadlessShell::start({});
  ASSERT_TRUE(started);
  auto& shell = **started;
  // Sections and labels use the array form of their records and the command uses the object form,
  // so one call covers both. In the commands, the outermost braces are the list and the next pair
  // is its single object.
  const Json args = {
      {"sections", Json::array({Json::array({"file", "File"})})},
      {"commands",
       Json::array(
           {{{"id", "new"}, {"title", "New"}, {"menu", "file"}, {"accelerator", "CmdOrCtrl+N"}}})},
      {"labels", Json::array({"About", "Services", "Hide", "Hide Others", "Show All", "Quit",
                              "Undo", "Redo", "Cut", "Copy", "Paste", "Select All", "Window",
                              "Minimize", "Zoom", "Close Window"})}};
  auto reply = shell.invoke("menu_install", args);
  EXPECT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, Json(nullptr));
  ASSERT_TRUE(shell.app().menu());
  EXPECT_EQ(outline(*shell.app().menu())[1], "File: [new]");

  Json bad = args;
  // Counting from 0, "Zoom" is element 14. Erasing it moves "Close Window" into its place, so the
  // array form cannot tell which label is gone and reports only the length, 15 where 16 are
  // expected.
  bad["labels"].erase(bad["labels"].begin() + 14);  // no "zoom"
  reply = shell.invoke("menu_install", bad);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value,
            Json("invalid args `labels` for command `menu_install`: invalid length 15, "
                 "expected struct MenuLabels with 16 elements"));
}

// A command chosen in the menu runs in the window the person is in, and
// only there; with "main" closed the vault windows keep their menu.
TEST(MenuInstall, ClicksGoToTheActiveWindowOnly) {
  auto started = testing::HeadlessShell::start({});
  ASSERT_TRUE(started);
  auto& app = (**started).app();
  // Checks the name and payload of every recorded event on the way, and returns just the windows
  // they were sent to, in order.
  auto targets = [&] {
    std::vector<std::string> out;
    for (const auto& event : app.events()) {
      EXPECT_EQ(event.name, "menu-command");
      EXPECT_EQ(event.payload, Json("moveToTrash"));
      out.push_back(event.target);
    }
    return out;
  };
  // Only the vault window has to be opened, as "main" is there from the start.
  app.open_window("vault-1");
  on_menu_event(app, "vault-1", "moveToTrash");
  on_menu_event(app, "main", "moveToTrash");
  app.close_window("main");
  on_menu_event(app, "vault-1", "moveToTrash");
  on_menu_event(app, std::nullopt, "moveToTrash");  // no window: nobody to tell
  on_menu_event(app, "main", "moveToTrash");        // gone meanwhile: nothing sent
  // Five clicks give three events. The last two are dropped and not sent to some other open
  // window.
  EXPECT_EQ(targets(), (std::vector<std::string>{"vault-1", "main", "vault-1"}));
}

}  // namespace
}  // namespace tarnwick::menu
