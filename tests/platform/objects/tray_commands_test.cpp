// Tray icons through their commands: creation with options, ids, the
// setters (a bad argument changes nothing), removal, and clicks as events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_host.h"

namespace tarnwick::platform::objects {
namespace {

using json::Json;
using ::testing::HasSubstr;

// Runs the tray commands against a fake host that records the icons it is told to show, so checks
// can read the icon object and not just a reply. Images and menus are made first and their ids
// spliced into the JSON arguments. The helper here joins a rid with further members and adds the
// comma only when there are some: rid 3 with an empty rest gives {"rid":3}. Clicks travel the
// other way, from tray_clicked to the events recorded for a window label.
std::string with_rid(ResourceId rid, std::string_view rest) {
  return "{\"rid\":" + std::to_string(rid) + (rest.empty() ? "" : ",") + std::string(rest) + "}";
}

TEST(ShellObjectsTray, NewTakesItsOptions) {
  testing::Objects o;
  ResourceId image = o.rid("image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  ResourceId menu = o.rid("menu|new", R"({"kind":"Menu"})");
  auto made =
      o.call("tray|new", R"({"options":{"id":"sync","icon":)" + std::to_string(image) +
                             R"(,"menu":)" + std::to_string(menu) +
                             R"(,"tooltip":"Syncing","title":"Sync","menuOnLeftClick":false,)"
                             R"("iconAsTemplate":true,"tempDirPath":"/tmp/x/../icons"}})");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ((*made)["id"], "sync");
  ASSERT_EQ(o.host.shown_trays.size(), 1u);
  // This dereferences the first record, so the size check before it has to be an ASSERT that ends
  // the test.
  const TrayIcon& tray = *o.host.shown_trays[0];
  EXPECT_EQ(tray.icon->width(), 1u);
  EXPECT_TRUE(tray.menu);
  EXPECT_EQ(tray.tooltip, "Syncing");
  EXPECT_EQ(tray.title, "Sync");
  EXPECT_FALSE(tray.menu_on_left_click);
  EXPECT_TRUE(tray.icon_as_template);
  // The path is stored normalised: "x/.." cancels out of "/tmp/x/../icons".
  EXPECT_EQ(tray.temp_dir, std::filesystem::path("/tmp/icons"));
  // The call named no window, so the owner is the rig's default page.
  EXPECT_EQ(tray.owner, "main");

  auto plain = o.call("tray|new", "{}");
  ASSERT_TRUE(plain);
  // Without an id in the options one is generated, and the reply is how the page learns it.
  EXPECT_THAT((*plain)["id"].get<std::string>(), HasSubstr("tray-"));
  // With no options at all, both flags start out true. Index 1 is this second icon.
  EXPECT_TRUE(o.host.shown_trays[1]->menu_on_left_click);
  EXPECT_TRUE(o.host.shown_trays[1]->visible);
}

TEST(ShellObjectsTray, RefusalsChangeNothing) {
  testing::Objects o;
  ResourceId image = o.rid("image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  // A menu item is the wrong kind in two ways. As an icon it fails the type lookup; as a menu it
  // passes that lookup, being a MenuEntry, and is refused by a further check for a menu or
  // submenu.
  ResourceId item = o.rid("menu|new", R"({"kind":"MenuItem"})");
  ResourceId tray = o.rid("tray|new", R"({"options":{"id":"t","tooltip":"kept"}})");
  auto r = [](ResourceId id) { return std::to_string(id); };
  // The loop puts "tray|" before the command, and the error is a part of the expected message, not
  // the whole.
  struct Case {
    std::string command, args, error;
  } cases[] = {
      {"new", R"({"options":{"id":"t"}})", "a tray icon with the id `t` already exists"},
      {"new", R"({"options":{"icon":)" + r(item) + "}}", "is a menu item, not an image"},
      {"new", R"({"options":{"menu":)" + r(image) + "}}", "is an image, not a menu or menu item"},
      {"new", R"({"options":{"menu":)" + r(item) + "}}", "is a menu item, not a menu or submenu"},
      {"new", R"({"options":{"tempDirPath":"relative/dir"}})", "is not an absolute path"},
      {"new", R"({"options":{"menuOnLeftClick":"yes"}})", "invalid args `menuOnLeftClick`"},
      {"get_by_id", R"({})", "invalid args `id`: missing"},
      {"remove_by_id", R"({"id":"nope"})", "no tray icon with the id `nope`"},
      {"set_tooltip", with_rid(image, R"("tooltip":"x")"), "is an image, not a tray icon"},
      {"set_tooltip", with_rid(tray, R"("tooltip":3)"), "invalid args `tooltip`"},
      {"set_visible", with_rid(tray, ""), "invalid args `visible`: missing"},
      {"set_icon", with_rid(tray, R"("icon":)" + r(item)), "is a menu item, not an image"},
      {"set_icon_with_as_template", with_rid(tray, R"("icon":)" + r(image)),
       "invalid args `asTemplate`"},
      {"set_icon_as_template", with_rid(tray, R"("asTemplate":"no")"), "invalid args `asTemplate`"},
      {"set_menu", with_rid(tray, R"("menu":)" + r(item)), "not a menu or submenu"},
      {"set_show_menu_on_left_click", with_rid(tray, ""), "invalid args `onLeft`: missing"},
      {"set_temp_dir_path", with_rid(tray, R"("path":"icons")"), "is not an absolute path"},
      {"set_title", with_rid(99, R"("title":"x")"), "no resource with the id 99"},
  };
  // All rows hit the same rig, so the checks after the loop cover the combined effect of every
  // refusal.
  for (const auto& c : cases) {
    auto result = o.call("tray|" + c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args;
    EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.command << " " << c.args;
  }
  // Still the one icon from the setup: no refused "new" and no refused setter got as far as the
  // host.
  ASSERT_EQ(o.host.shown_trays.size(), 1u);
  const TrayIcon& shown = *o.host.shown_trays[0];
  EXPECT_EQ(shown.tooltip, "kept");
  // One row gives set_icon_with_as_template a valid image but no asTemplate. The icon must stay
  // unset, so both arguments have to be read before either is applied.
  EXPECT_FALSE(shown.icon);
  EXPECT_FALSE(shown.icon_as_template);
}

TEST(ShellObjectsTray, SettersApplyAndReachTheHost) {
  testing::Objects o;
  ResourceId image = o.rid("image|new", R"({"rgba":[1,2,3,4],"width":1,"height":1})");
  ResourceId menu = o.rid("menu|new", R"({"kind":"Menu"})");
  ResourceId tray = o.rid("tray|new", R"({"options":{"id":"t"}})");
  // Refers to the icon itself and not to a slot in shown_trays, so it stays usable as that list
  // grows and shows what the setters change.
  const TrayIcon& t = *o.host.shown_trays[0];
  struct Step {
    const char* command;
    std::string rest;
  } steps[] = {
      {"set_icon", "\"icon\":" + std::to_string(image)},
      {"set_icon_as_template", R"("asTemplate":true)"},
      {"set_menu", "\"menu\":" + std::to_string(menu)},
      {"set_show_menu_on_left_click", R"("onLeft":false)"},
      {"set_temp_dir_path", R"("path":"/var/tmp")"},
      {"set_title", R"("title":"Title")"},
      {"set_tooltip", R"("tooltip":"Tip")"},
      {"set_visible", R"("visible":false)"},
  };
  for (const auto& step : steps)
    ASSERT_TRUE(o.call(std::string("tray|") + step.command, with_rid(tray, step.rest)))
        << step.command;
  // Creation shows the icon once and each setter passes it to the host again: 1 + 8 = 9 records.
  EXPECT_EQ(o.host.shown_trays.size(), 1u + std::size(steps));
  EXPECT_TRUE(t.icon);
  EXPECT_TRUE(t.icon_as_template);
  EXPECT_TRUE(t.menu);
  EXPECT_FALSE(t.menu_on_left_click);
  EXPECT_EQ(t.temp_dir, std::filesystem::path("/var/tmp"));
  EXPECT_EQ(t.title, "Title");
  EXPECT_EQ(t.tooltip, "Tip");
  EXPECT_FALSE(t.visible);

  // Null clears an icon, tooltip or menu, unlike a value of the wrong type, which is refused. Here
  // the flag is changed in the same call.
  ASSERT_TRUE(o.call("tray|set_icon_with_as_template",
                     with_rid(tray, R"("icon":null,"asTemplate":false)")));
  ASSERT_TRUE(o.call("tray|set_tooltip", with_rid(tray, R"("tooltip":null)")));
  ASSERT_TRUE(o.call("tray|set_menu", with_rid(tray, R"("menu":null)")));
  EXPECT_FALSE(t.icon);
  EXPECT_FALSE(t.icon_as_template);
  EXPECT_FALSE(t.tooltip);
  EXPECT_FALSE(t.menu);
}

TEST(ShellObjectsTray, IdsFindAndRemoveIcons) {
  testing::Objects o;
  ResourceId tray = o.rid("tray|new", R"({"options":{"id":"t"}})");
  EXPECT_EQ(*o.call("tray|get_by_id", R"({"id":"t"})"), Json(tray));
  // Looking up an unknown id succeeds with null, whereas remove_by_id treats one as an error.
  EXPECT_EQ(*o.call("tray|get_by_id", R"({"id":"u"})"), Json(nullptr));
  ASSERT_TRUE(o.call("tray|remove_by_id", R"({"id":"t"})"));
  EXPECT_EQ(o.host.removed_trays, std::vector<std::string>{"t"});
  // Removing by the string id closes the numeric rid as well, so a page that kept the rid gets an
  // error.
  EXPECT_THAT(o.call("tray|set_visible", with_rid(tray, R"("visible":true)")).error(),
              HasSubstr("was closed"));
  // The id is free again; closing the new icon's rid removes it too.
  ResourceId again = o.rid("tray|new", R"({"options":{"id":"t"}})");
  ASSERT_TRUE(o.call("resources|close", with_rid(again, "")));
  // One entry for each way of removal, so neither tells the host twice.
  EXPECT_EQ(o.host.removed_trays, (std::vector<std::string>{"t", "t"}));
  EXPECT_EQ(*o.call("tray|get_by_id", R"({"id":"t"})"), Json(nullptr));
}

TEST(ShellObjectsTray, AHostWithoutTraysIsAnError) {
  testing::Objects o;
  o.host.refuse_trays = true;
  EXPECT_EQ(o.call("tray|new", R"({"options":{"id":"t"}})").error(), "no status area");
  // A failed creation must not leave the id taken; the lookup finds nothing under it.
  EXPECT_EQ(*o.call("tray|get_by_id", R"({"id":"t"})"), Json(nullptr));
}

TEST(ShellObjectsTray, ClicksReachThePageThatMadeTheIcon) {
  testing::Objects o;
  ResourceId tray = o.rid("tray|new", R"({"options":{"id":"t"}})", "vault-1");
  // tray_clicked takes the icon object, not its rid, so the test fetches it from the table.
  auto icon = o.objects.table().get<TrayIcon>(tray).value();
  TrayClick press;
  press.button = TrayClick::Button::right;
  press.x = 12;
  press.y = 700.5;
  o.objects.tray_clicked(icon, press);
  // Button and pressed keep their defaults here. The payloads show what those are: "Left" in this
  // event, and "Down" in the first one, which does not set pressed either.
  TrayClick twice;
  twice.double_click = true;
  o.objects.tray_clicked(icon, twice);
  TrayClick release;
  release.pressed = false;
  release.button = TrayClick::Button::middle;
  o.objects.tray_clicked(icon, release);
  ASSERT_EQ(o.host.events.size(), 3u);
  EXPECT_EQ(o.host.events[0].label, "vault-1");
  EXPECT_EQ(o.host.events[0].event, "tray:event");
  // The payload carries both the string id and the numeric rid, so a page can match the click by
  // either.
  EXPECT_EQ(o.host.events[0].payload,
            Json::parse("{\"id\":\"t\",\"rid\":" + std::to_string(tray) +
                        R"(,"type":"Click","button":"Right","buttonState":"Down",)"
                        R"("position":{"x":12.0,"y":700.5}})"));
  EXPECT_EQ(o.host.events[1].payload["type"], "DoubleClick");
  EXPECT_EQ(o.host.events[1].payload["button"], "Left");
  EXPECT_EQ(o.host.events[2].payload["buttonState"], "Up");
  EXPECT_EQ(o.host.events[2].payload["button"], "Middle");
  // The icon is still held and its page was not reported gone, but with no window left to receive
  // it the click is dropped and the count stays at 3.
  o.host.windows.erase("vault-1");
  o.objects.tray_clicked(icon, press);
  EXPECT_EQ(o.host.events.size(), 3u);
}

}  // namespace
}  // namespace tarnwick::platform::objects
