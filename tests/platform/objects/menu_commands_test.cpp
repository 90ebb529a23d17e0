// Menu objects through their commands: creation of every kind, composition
// and its refusals, the item properties, the default menu, showing menus,
// and chosen items reaching the page that made them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_host.h"

namespace tarnwick::platform::objects {
namespace {

using json::Json;
using ::testing::HasSubstr;

// Builds the JSON arguments for a rid, with `rest` pasted in as ready-made members: rid 3 with
// "position":1 gives {"rid":3,"position":1}. `rest` is neither quoted nor checked, so a test can
// pass a wrong type on purpose.
std::string rid_args(ResourceId rid, std::string_view rest = "") {
  std::string out = "{\"rid\":" + std::to_string(rid);
  if (!rest.empty())
    out += "," + std::string(rest);
  return out + "}";
}

TEST(ShellObjectsMenu, NewMakesEveryKind) {
  testing::Objects o;
  // Made before the table of cases because the Icon row needs its rid. It also takes the first
  // rid, on which the fixed numbers after the loop depend.
  ResourceId image = o.rid("image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  struct Case {
    std::string args;
    const char* kind;
    const char* text;
  } cases[] = {
      {R"({"kind":"Menu"})", "menu", ""},
      {R"({"kind":"Submenu","options":{"text":"&File"}})", "submenu", "&File"},
      {R"({"kind":"MenuItem","options":{"id":"open","text":"Open","accelerator":"CmdOrCtrl+O"}})",
       "menu item", "Open"},
      {R"({"kind":"Check","options":{"text":"Wrap","checked":true}})", "check menu item", "Wrap"},
      {R"({"kind":"Icon","options":{"text":"Pic","icon":)" + std::to_string(image) + "}}",
       "icon menu item", "Pic"},
      {R"({"kind":"Predefined","options":{"item":"Copy"}})", "predefined menu item", "Copy"},
      {R"({"kind":"Predefined","options":{"item":"Quit","text":"Leave"}})", "predefined menu item",
       "Leave"},
      {R"({"kind":"Predefined","options":{"item":"Separator"}})", "predefined menu item", ""},
  };
  for (const auto& c : cases) {
    auto made = o.call("menu|new", c.args);
    ASSERT_TRUE(made) << c.args << ": " << made.error();
    ResourceId rid = (*made)["rid"].get<ResourceId>();
    // Only the MenuItem row names an id, so the other entries must have been given one.
    EXPECT_FALSE((*made)["id"].get<std::string>().empty()) << c.args;
    auto entry = o.objects.table().get<MenuEntry>(rid);
    ASSERT_TRUE(entry) << c.args;
    EXPECT_EQ((*entry)->kind_name(), c.kind) << c.args;
    // The entry keeps its text as written: &File still has its mark, and a predefined item without
    // a text gets its standard title, as Copy does.
    EXPECT_EQ((*entry)->text, c.text) << c.args;
    // call() names "main" as the caller unless told otherwise, and the entry records the caller as
    // its owner.
    EXPECT_EQ((*entry)->owner, "main");
  }
  // Rids are handed out in order: the image has 1, the Menu row 2 and the Submenu row 3, so 4, 5
  // and 6 are Open, Wrap and Pic. A new row or resource ahead of these shifts the numbers.
  auto open = o.objects.table().get<MenuEntry>(4).value();
  EXPECT_EQ(open->id, "open");
  ASSERT_TRUE(open->accelerator);
  EXPECT_TRUE(open->accelerator->command);
  EXPECT_EQ(open->accelerator->key, "O");
  EXPECT_TRUE(o.objects.table().get<MenuEntry>(5).value()->checked);
  // The icon option was a rid; the entry holds the image itself.
  EXPECT_EQ(o.objects.table().get<MenuEntry>(6).value()->icon->width(), 1u);
}

TEST(ShellObjectsMenu, BadArgumentsAreClearErrors) {
  // These resources are shared by all the rows, so a refused call must leave them as they were.
  // The check after the loop confirms that `menu` is still empty.
  testing::Objects o;
  ResourceId image = o.rid("image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  ResourceId item = o.rid("menu|new", R"({"kind":"MenuItem"})");
  ResourceId menu = o.rid("menu|new", R"({"kind":"Menu"})");
  ResourceId check = o.rid("menu|new", R"({"kind":"Check"})");
  ResourceId separator =
      o.rid("menu|new", R"({"kind":"Predefined","options":{"item":"Separator"}})");
  auto r = [](ResourceId id) { return std::to_string(id); };
  // Where a rid leads to the wrong kind of resource, the error names both the kind found and the
  // kind wanted. Appending `menu` to itself fails for that reason, as a top-level menu is never an
  // item; real cycles need submenus and have their own test.
  struct Case {
    std::string command, args;
    std::string error;
  } cases[] = {
      {"new", R"({})", "invalid args `kind`: missing"},
      {"new", R"({"kind":"Toolbar"})", "unknown menu kind `Toolbar`"},
      {"new", R"({"kind":"MenuItem","options":[1]})", "invalid args `options`"},
      {"new", R"({"kind":"MenuItem","options":{"text":5}})", "invalid args `text`: invalid type"},
      {"new", R"({"kind":"MenuItem","options":{"accelerator":"Hyper+K"}})",
       "`Hyper+K` is not a keyboard shortcut"},
      {"new", R"({"kind":"MenuItem","options":{"accelerator":"Ctrl++K"}})",
       "not a keyboard shortcut"},
      {"new", R"({"kind":"Icon","options":{"icon":)" + r(menu) + "}}",
       "resource " + r(menu) + " is a menu, not an image"},
      {"new", R"({"kind":"Predefined"})", "invalid args `item`: missing"},
      {"new", R"({"kind":"Predefined","options":{"item":"Print"}})",
       "unknown predefined item `Print`"},
      {"new", R"({"kind":"Menu","options":{"items":[)" + r(image) + "]}}",
       "is an image, not a menu or menu item"},
      {"append", rid_args(item, R"("items":[])"), "is a menu item, not a menu or submenu"},
      {"append", rid_args(menu, R"("items":[)" + r(menu) + "]"),
       "is a menu, not a menu item or submenu"},
      {"append", rid_args(menu, R"("items":[99])"), "no resource with the id 99"},
      {"append", rid_args(menu, R"("items":7)"), "invalid args `items`"},
      {"append", rid_args(image, R"("items":[])"), "is an image, not a menu or menu item"},
      {"insert", rid_args(menu, R"("items":[)" + r(item) + R"(],"position":5)"),
       "5 is past the end of a menu of 0 items"},
      {"insert", rid_args(menu, R"("items":[)" + r(item) + "]"),
       "invalid args `position`: missing"},
      {"remove", rid_args(menu, R"("item":)" + r(item)), "the item is not in this menu"},
      {"remove_at", rid_args(menu, R"("position":-1)"), "invalid args `position`"},
      {"get", rid_args(menu), "invalid args `id`: missing"},
      {"set_text", rid_args(menu, R"("text":"x")"), "is a menu, not a menu item or submenu"},
      {"set_text", rid_args(item), "invalid args `text`: missing"},
      {"set_enabled", rid_args(separator, R"("enabled":false)"), "that can be disabled"},
      {"set_enabled", rid_args(item, R"("enabled":"no")"), "invalid args `enabled`"},
      {"is_checked", rid_args(item), "is a menu item, not a check menu item"},
      {"set_checked", rid_args(check, R"("checked":1)"), "invalid args `checked`"},
      {"set_accelerator", rid_args(separator, R"("accelerator":"Ctrl+A")"),
       "not a menu item that takes a shortcut"},
      {"set_accelerator", rid_args(item, R"("accelerator":"")"), "not a keyboard shortcut"},
      {"set_icon", rid_args(item, R"("icon":null)"), "is a menu item, not an icon menu item"},
      {"set_as_app_menu", rid_args(item), "is a menu item, not a menu"},
      {"set_as_window_menu", rid_args(menu, R"("window":"settings")"),
       "window `settings` not found"},
      {"popup", rid_args(item), "is a menu item, not a menu or submenu"},
      {"popup", rid_args(menu, R"("at":{"x":"1","y":2})"), "invalid args `x`"},
      {"text", R"({"rid":true})", "invalid args `rid`: invalid type: boolean"},
  };
  for (const auto& c : cases) {
    auto result = o.call("menu|" + c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args;
    // Matched as a part of the message, so a row needs to give only the words that tell its error
    // from the others.
    EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.command << " " << c.args;
  }
  // Nothing above changed the menu.
  EXPECT_EQ(*o.call("menu|items", rid_args(menu)), Json::array());
}

TEST(ShellObjectsMenu, CompositionKeepsOrderAndRefusesCycles) {
  testing::Objects o;
  ResourceId menu = o.rid("menu|new", R"({"kind":"Menu"})");
  ResourceId file =
      o.rid("menu|new", R"({"kind":"Submenu","options":{"id":"file","text":"File"}})");
  ResourceId recent = o.rid("menu|new", R"({"kind":"Submenu","options":{"id":"recent"}})");
  ResourceId a = o.rid("menu|new", R"({"kind":"MenuItem","options":{"id":"a"}})");
  ResourceId b = o.rid("menu|new", R"({"kind":"MenuItem","options":{"id":"b"}})");
  ResourceId c = o.rid("menu|new", R"({"kind":"Check","options":{"id":"c"}})");
  auto r = [](ResourceId id) { return std::to_string(id); };
  // Reads the order back through menu|items, as a page would see it. `container` has to be a live
  // menu or submenu, because the answer is unwrapped without a test.
  auto ids = [&](ResourceId container) {
    std::vector<std::string> out;
    Json items = *o.call("menu|items", rid_args(container));
    for (const auto& item : items)
      out.push_back(item["id"].get<std::string>());
    return out;
  };
  ASSERT_TRUE(o.call("menu|append", rid_args(menu, R"("items":[)" + r(file) + "]")));
  // `file` grows step by step: b, then a b, then a recent c b. The two items inserted at position
  // 1 keep the order in which they were given, and b moves back to make room.
  ASSERT_TRUE(o.call("menu|append", rid_args(file, R"("items":[)" + r(b) + "]")));
  ASSERT_TRUE(o.call("menu|prepend", rid_args(file, R"("items":[)" + r(a) + "]")));
  ASSERT_TRUE(o.call("menu|insert", rid_args(file, R"("items":[)" + r(recent) + "," + r(c) +
                                                       R"(],"position":1)")));
  EXPECT_EQ(ids(file), (std::vector<std::string>{"a", "recent", "c", "b"}));
  // `recent` is already inside `file`, so taking `file` in would close a loop, and a depth-first
  // search of the menus would not end. A submenu put into itself is the shortest such loop and
  // gets the same refusal.
  EXPECT_THAT(o.call("menu|append", rid_args(recent, R"("items":[)" + r(file) + "]")).error(),
              HasSubstr("cannot go into a menu it contains"));
  EXPECT_THAT(o.call("menu|append", rid_args(recent, R"("items":[)" + r(recent) + "]")).error(),
              HasSubstr("cannot go into a menu it contains"));

  // Found depth first, answered with the kind on the wire.
  ASSERT_TRUE(o.call("menu|append", rid_args(recent, R"("items":[)" + r(b) + "]")));
  // The search starts at `menu`, enters `file`, passes a and goes through `recent` before it
  // reaches c.
  EXPECT_EQ(*o.call("menu|get", rid_args(menu, R"("id":"c")")),
            Json::parse("{\"rid\":" + r(c) + R"(,"id":"c","kind":"Check"})"));
  // An id that is not found is answered with null, not with an error.
  EXPECT_EQ(*o.call("menu|get", rid_args(menu, R"("id":"nope")")), Json(nullptr));

  // The answer describes the item taken out, here `recent`. That leaves a c b, so position 3 in
  // the next call is one past the last item and is answered with null. A negative position, by
  // contrast, is an invalid argument.
  auto removed = o.call("menu|remove_at", rid_args(file, R"("position":1)"));
  EXPECT_EQ((*removed)["id"], "recent");
  EXPECT_EQ((*removed)["kind"], "Submenu");
  EXPECT_EQ(*o.call("menu|remove_at", rid_args(file, R"("position":3)")), Json(nullptr));
  ASSERT_TRUE(o.call("menu|remove", rid_args(file, R"("item":)" + r(a))));
  EXPECT_EQ(ids(file), (std::vector<std::string>{"c", "b"}));

  // A closed item still in a menu is described under a new rid.
  ASSERT_TRUE(o.call("resources|close", rid_args(b)));
  auto listed = *o.call("menu|items", rid_args(file));
  ResourceId again = listed[1]["rid"].get<ResourceId>();
  // c was the last item created, so a higher rid shows that a new number was handed out and the
  // old one of b was not used again.
  EXPECT_GT(again, c);
  EXPECT_EQ(*o.call("menu|text", rid_args(again)), Json(""));
  // The fake host only counts these notices; the test asks that there were some, not how many.
  EXPECT_GT(o.host.menu_changes, 0);
}

TEST(ShellObjectsMenu, ItemPropertiesReadBackWhatWasSet) {
  testing::Objects o;
  ResourceId item = o.rid("menu|new", R"({"kind":"MenuItem","options":{"text":"Old"}})");
  ResourceId check = o.rid("menu|new", R"({"kind":"Check"})");
  ResourceId icon = o.rid("menu|new", R"({"kind":"Icon"})");
  ResourceId image = o.rid("image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  EXPECT_EQ(*o.call("menu|text", rid_args(item)), Json("Old"));
  ASSERT_TRUE(o.call("menu|set_text", rid_args(item, R"("text":"New")")));
  EXPECT_EQ(*o.call("menu|text", rid_args(item)), Json("New"));
  // No option said otherwise, so a new item starts enabled and a new check item starts unchecked.
  EXPECT_EQ(*o.call("menu|is_enabled", rid_args(item)), Json(true));
  ASSERT_TRUE(o.call("menu|set_enabled", rid_args(item, R"("enabled":false)")));
  EXPECT_EQ(*o.call("menu|is_enabled", rid_args(item)), Json(false));
  EXPECT_EQ(*o.call("menu|is_checked", rid_args(check)), Json(false));
  ASSERT_TRUE(o.call("menu|set_checked", rid_args(check, R"("checked":true)")));
  EXPECT_EQ(*o.call("menu|is_checked", rid_args(check)), Json(true));

  // The entry is fetched once and watched through the calls that follow, which shows that the
  // commands change this object in place and do not replace it.
  auto entry = o.objects.table().get<MenuEntry>(item).value();
  ASSERT_TRUE(o.call("menu|set_accelerator", rid_args(item, R"("accelerator":"Shift+F5")")));
  ASSERT_TRUE(entry->accelerator);
  EXPECT_TRUE(entry->accelerator->shift);
  EXPECT_EQ(entry->accelerator->key, "F5");
  // null takes the shortcut away. An empty string is not the same: it is refused as not being a
  // keyboard shortcut.
  ASSERT_TRUE(o.call("menu|set_accelerator", rid_args(item, R"("accelerator":null)")));
  EXPECT_FALSE(entry->accelerator);

  auto icon_entry = o.objects.table().get<MenuEntry>(icon).value();
  // An icon item can be made without a picture. A rid sets one and null removes it again.
  ASSERT_TRUE(o.call("menu|set_icon", rid_args(icon, "\"icon\":" + std::to_string(image))));
  EXPECT_TRUE(icon_entry->icon);
  ASSERT_TRUE(o.call("menu|set_icon", rid_args(icon, R"("icon":null)")));
  EXPECT_FALSE(icon_entry->icon);
}

TEST(ShellObjectsMenu, DefaultMenuHoldsTheStandardItems) {
  testing::Objects o;
  // Only the rid of the top menu comes back; the rids of everything below it have to be read
  // through menu|items.
  ResourceId menu = o.rid("menu|create_default", "{}");
  std::vector<std::string> titles;
  auto text = [&](const Json& descriptor) {
    return o.call("menu|text", rid_args(descriptor["rid"].get<ResourceId>()))->get<std::string>();
  };
  Json submenus = *o.call("menu|items", rid_args(menu));
  for (const auto& submenu : submenus) {
    EXPECT_EQ(submenu["kind"], "Submenu");
    // Each submenu becomes one line of text, so a single comparison at the end covers the order,
    // the titles and the separators.
    std::string line = text(submenu) + ":";
    Json items = *o.call("menu|items", rid_args(submenu["rid"].get<ResourceId>()));
    for (const auto& item : items) {
      EXPECT_EQ(item["kind"], "Predefined");
      // A separator has an empty text and adds only its space, which is why the expected lines
      // have two spaces after Redo and after Close Window.
      line += " " + text(item);
    }
    titles.push_back(line);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File: Close Window  Quit",
                                              "Edit: Undo Redo  Cut Copy Paste Select All",
                                              "Window: Minimize Zoom"}));
}

TEST(ShellObjectsMenu, ShowingMenusGoesToTheHost) {
  testing::Objects o;
  ResourceId menu = o.rid("menu|new", R"({"kind":"Menu"})");
  ResourceId submenu = o.rid("menu|new", R"({"kind":"Submenu"})");
  ASSERT_TRUE(o.call("menu|set_as_app_menu", rid_args(menu)));
  // Comparing two shared_ptrs compares addresses, so the host must have been given the very entry
  // that is in the table, not a copy.
  EXPECT_EQ(o.host.app_menu, o.objects.table().get<MenuEntry>(menu).value());
  // Without a `window` argument the menu goes to the caller's window, here vault-1. In the next
  // call the argument names main and wins over the caller.
  ASSERT_TRUE(o.call("menu|set_as_window_menu", rid_args(menu), "vault-1"));
  ASSERT_TRUE(o.call("menu|set_as_window_menu", rid_args(menu, R"("window":"main")"), "vault-1"));
  ASSERT_EQ(o.host.window_menus.size(), 2u);
  EXPECT_EQ(o.host.window_menus[0].first, "vault-1");
  EXPECT_EQ(o.host.window_menus[1].first, "main");
  // A submenu can be popped up as well as a menu. `at` is optional, and when it is left out the
  // host receives no point.
  ASSERT_TRUE(o.call("menu|popup", rid_args(submenu, R"("at":{"x":10,"y":20.5})")));
  ASSERT_TRUE(o.call("menu|popup", rid_args(menu), "vault-1"));
  ASSERT_EQ(o.host.popups.size(), 2u);
  EXPECT_EQ(o.host.popups[0].label, "main");
  ASSERT_TRUE(o.host.popups[0].at);
  EXPECT_EQ(o.host.popups[0].at->y, 20.5);
  EXPECT_EQ(o.host.popups[1].label, "vault-1");
  EXPECT_FALSE(o.host.popups[1].at);
  // Both commands are answered with null, so a page that calls them gets a success and not an
  // unknown command.
  for (const char* name : {"menu|set_as_help_menu_for_nsapp", "menu|set_as_windows_menu_for_nsapp"})
    EXPECT_EQ(*o.call(name, rid_args(submenu)), Json(nullptr)) << name;
}

TEST(ShellObjectsMenu, ChosenItemsReachThePageThatMadeThem) {
  testing::Objects o;
  // The third argument is the calling window. The fake host starts with main and vault-1 open, so
  // the item made by vault-2 belongs to a window that is not there.
  ResourceId item =
      o.rid("menu|new", R"({"kind":"MenuItem","options":{"id":"export"}})", "vault-1");
  ResourceId check = o.rid("menu|new", R"({"kind":"Check","options":{"id":"wrap"}})");
  ResourceId orphan =
      o.rid("menu|new", R"({"kind":"MenuItem","options":{"id":"gone"}})", "vault-2");
  auto entry = [&](ResourceId rid) { return o.objects.table().get<MenuEntry>(rid).value(); };
  // Called directly, in place of a user who chooses the item in a menu that is on screen.
  o.objects.item_activated(entry(item));
  o.objects.item_activated(entry(check));
  o.objects.item_activated(entry(orphan));  // its window is not open: nothing sent
  // Three items were chosen, but only the two whose windows are open lead to an event.
  ASSERT_EQ(o.host.events.size(), 2u);
  EXPECT_EQ(o.host.events[0].label, "vault-1");
  EXPECT_EQ(o.host.events[0].event, "menu-command");
  // The payload is the id the page gave its item, not the rid.
  EXPECT_EQ(o.host.events[0].payload, Json("export"));
  EXPECT_EQ(o.host.events[1].label, "main");
  EXPECT_EQ(o.host.events[1].payload, Json("wrap"));
  // Choosing a check item also flips its state: checked after the first time, unchecked again
  // after the second.
  EXPECT_EQ(*o.call("menu|is_checked", rid_args(check)), Json(true));
  o.objects.item_activated(entry(check));
  EXPECT_EQ(*o.call("menu|is_checked", rid_args(check)), Json(false));
}

}  // namespace
}  // namespace tarnwick::platform::objects
