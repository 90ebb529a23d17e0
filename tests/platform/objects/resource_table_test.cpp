// The resource table: ids never reused, typed lookups, closing by id and by
// window, and "plugin:resources|close".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_host.h"
#include "tarnwick/platform/objects/resource_table.h"

namespace tarnwick::platform::objects {
namespace {

using ::testing::HasSubstr;

// Checks the table on its own first, with a one-pixel image as the object to store, then through a
// testing::Objects rig whose `call` runs a command and whose `rid` returns the id of what a
// command made. Ids start at 1 in a fresh table, so expected ids and messages can be written as
// literals. A closed id keeps an error text of its own, different from that of an id never handed
// out. The later tests make sure the commands see the same table state as the host's tray records.
std::shared_ptr<Image> tiny_image() {
  return std::make_shared<Image>(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
}

TEST(ShellObjectsResourceTable, IdsCountUpAndAreNeverReused) {
  ResourceTable table;
  ResourceId first = table.add(tiny_image(), "main");
  ResourceId second = table.add(tiny_image(), "main");
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  ASSERT_TRUE(table.close(first));
  EXPECT_EQ(table.add(tiny_image(), "main"), 3u);
  // The three lookups cover the kinds of dead id: 1 was issued and closed, 0 lies below the first
  // id, and 99 lies above 3, the last one issued.
  EXPECT_THAT(table.find(first).error(), HasSubstr("resource 1 was closed"));
  EXPECT_THAT(table.find(0).error(), HasSubstr("no resource with the id 0"));
  EXPECT_THAT(table.find(99).error(), HasSubstr("no resource with the id 99"));
  EXPECT_THAT(table.close(first).error(), HasSubstr("was closed"));
}

TEST(ShellObjectsResourceTable, TypedLookupNamesBothKinds) {
  ResourceTable table;
  ResourceId image = table.add(tiny_image(), "main");
  ResourceId menu = table.add(std::make_shared<MenuEntry>(EntryKind::menu, "m"), "main");
  EXPECT_TRUE(table.get<Image>(image));
  EXPECT_TRUE(table.get<MenuEntry>(menu));
  // The message names the stored object's own kind first, then the wanted type. MenuEntry covers
  // menus and items alike, so as a wanted type it reads "a menu or menu item", while the stored
  // entry below is precisely "a menu".
  EXPECT_EQ(table.get<MenuEntry>(image).error(), "resource 1 is an image, not a menu or menu item");
  EXPECT_EQ(table.get<TrayIcon>(menu).error(), "resource 2 is a menu, not a tray icon");
}

TEST(ShellObjectsResourceTable, ClosingAWindowFreesOnlyItsResources) {
  ResourceTable table;
  ResourceId mine = table.add(tiny_image(), "vault-1");
  ResourceId other = table.add(tiny_image(), "main");
  ResourceId also_mine = table.add(tiny_image(), "vault-1");
  // The result holds what was closed, here two of the three entries.
  EXPECT_EQ(table.close_owned_by("vault-1").size(), 2u);
  EXPECT_FALSE(table.find(mine));
  EXPECT_FALSE(table.find(also_mine));
  EXPECT_TRUE(table.find(other));
  EXPECT_EQ(table.owner_of(other), "main");
}

TEST(ShellObjectsResourceTable, AClosedObjectStillHeldGetsANewId) {
  ResourceTable table;
  auto image = tiny_image();
  ResourceId id = table.add(image, "main");
  EXPECT_EQ(table.id_of(image, "main"), id);
  ASSERT_TRUE(table.close(id));
  // An object missing from the table is added again under a new id; the old id stays closed even
  // though the object is the same.
  ResourceId again = table.id_of(image, "main");
  EXPECT_GT(again, id);
  EXPECT_EQ(table.get<Image>(again).value(), image);
}

TEST(ShellObjectsResourcesClose, Table) {
  testing::Objects o;
  ResourceId rid = o.rid("image|new", R"({"rgba":[0,0,0,0],"width":1,"height":1})");
  struct Case {
    const char* args;
    const char* error;  // nullptr: success
  } cases[] = {
      {R"({"rid":1})", nullptr},
      {R"({"rid":1})", "resource 1 was closed"},
      {R"({"rid":7})", "no resource with the id 7"},
      {R"({"rid":"1"})", "invalid args `rid`: invalid type: string"},
      {R"({"rid":-1})", "invalid args `rid`"},
      {R"({})", "invalid args `rid`: missing"},
      {R"([1])", "expected a map"},
  };
  // The rows spell out rid 1, so the test stops here if the image got another id.
  ASSERT_EQ(rid, 1u);
  // Row order matters: all rows share one rig, the first closes id 1, and the second expects to
  // find it closed.
  for (const auto& c : cases) {
    auto result = o.call("resources|close", c.args);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.args;
      EXPECT_EQ(*result, json::Json(nullptr));
    } else {
      ASSERT_FALSE(result) << c.args;
      EXPECT_THAT(result.error(), HasSubstr(c.error)) << c.args;
    }
  }
  // Another plugin's command refuses the id too, since both look in one table.
  EXPECT_THAT(o.call("image|size", R"({"rid":1})").error(), HasSubstr("was closed"));
}

TEST(ShellObjectsResourcesClose, PageGoneFreesItsObjectsAndTrays) {
  testing::Objects o;
  ResourceId image = o.rid("image|new", R"({"rgba":[0,0,0,0],"width":1,"height":1})", "vault-1");
  ResourceId tray = o.rid("tray|new", R"({"options":{"id":"t"}})", "vault-1");
  ResourceId kept = o.rid("image|new", R"({"rgba":[0,0,0,0],"width":1,"height":1})", "main");
  o.objects.page_gone("vault-1");
  EXPECT_FALSE(o.call("image|size", "{\"rid\":" + std::to_string(image) + "}"));
  EXPECT_FALSE(
      o.call("tray|set_visible", "{\"rid\":" + std::to_string(tray) + ",\"visible\":true}"));
  // Dropping the tray from the table is not enough; the host must also be told to take the icon
  // down.
  EXPECT_EQ(o.host.removed_trays, std::vector<std::string>{"t"});
  EXPECT_TRUE(o.call("image|size", "{\"rid\":" + std::to_string(kept) + "}"));
  EXPECT_EQ(*o.call("tray|get_by_id", R"({"id":"t"})"), json::Json(nullptr));
}

TEST(ShellObjectsResourcesClose, OtherPluginsAndCommandsAreNotTaken) {
  testing::Objects o;
  // One foreign plugin, then four known prefixes with a command they do not have; both kinds must
  // be passed over, not answered with an argument error.
  for (const char* name :
       {"window|title", "resources|open", "image|save", "menu|destroy", "tray|blink"})
    EXPECT_EQ(o.call(name, "{}").error(), "(not handled)") << name;
}

}  // namespace
}  // namespace tarnwick::platform::objects
