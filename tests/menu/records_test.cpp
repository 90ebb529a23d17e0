/*
 * Reads the menu records from JSON through json::read and compares either the fields or the exact
 * error text. The good cases cover the array form, where position decides, and the object form,
 * where the key decides. The bad cases go through error_of, which turns a read of any record type
 * into one string. The texts matter because a failed menu_install passes them on to its caller.
 */
#include <gtest/gtest.h>

#include "tarnwick/json/read.h"
#include "tarnwick/menu/records.h"

namespace tarnwick::menu {
namespace {

using json::Json;

template <class T>
std::string error_of(const Json& value) {
  // A successful read gives "ok", so a case that should have failed shows up as a plain mismatch.
  auto read = json::read<T>(value);
  return read ? "ok" : read.error();
}

const Json kLabels = Json::array({"About", "Services", "Hide", "Hide Others", "Show All", "Quit",
                                  "Undo", "Redo", "Cut", "Copy", "Paste", "Select All", "Window",
                                  "Minimize", "Zoom", "Close Window"});

TEST(MenuRecords, ObjectAndArrayForms) {
  auto section = json::read<MenuSection>(Json::array({"file", "File"}));
  ASSERT_TRUE(section);
  EXPECT_EQ(section->title, "File");

  // Of the five fields only the last may be missing from the array, so the accelerator needs an
  // explicit null to be left empty.
  auto four = json::read<MenuCommand>(Json::array({"new", "New", "file", nullptr}));
  ASSERT_TRUE(four);
  EXPECT_FALSE(four->accelerator);
  EXPECT_FALSE(four->enabled);
  auto five = json::read<MenuCommand>(Json::array({"new", "New", "file", "Cmd+N", false}));
  ASSERT_TRUE(five);
  EXPECT_EQ(five->accelerator, "Cmd+N");
  // Compared with false on purpose: enabled is optional, and EXPECT_FALSE would test whether it is
  // present, not its value.
  EXPECT_EQ(five->enabled, false);
  // A null counts as not given, and the unknown key "other" is passed over.
  auto object = json::read<MenuCommand>(
      Json{{"id", "x"}, {"title", "X"}, {"menu", "m"}, {"enabled", nullptr}, {"other", 1}});
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->enabled);

  auto labels = json::read<MenuLabels>(kLabels);
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->close_window, "Close Window");
  EXPECT_EQ(labels->hide_others, "Hide Others");
}

TEST(MenuRecords, ReaderMessages) {
  Json no_zoom = Json::object();
  // All the keys of the object form except "zoom", in their camelCase spelling. A wrong spelling
  // here would be reported as another missing field.
  const char* keys[] = {"about", "services",  "hide",   "hideOthers", "showAll",
                        "quit",  "undo",      "redo",   "cut",        "copy",
                        "paste", "selectAll", "window", "minimize",   "closeWindow"};
  for (const char* key : keys)
    no_zoom[key] = key;
  EXPECT_EQ(error_of<MenuLabels>(no_zoom), "missing field `zoom`");
  EXPECT_EQ(error_of<MenuSection>(Json{{"title", "File"}}), "missing field `id`");
  EXPECT_EQ(error_of<MenuSection>(Json::array({"file"})),
            "invalid length 1, expected struct MenuSection with 2 elements");
  EXPECT_EQ(error_of<MenuSection>(Json::array({"a", "b", "c"})),
            "invalid length 3, expected fewer elements in array");
  // Four elements would be enough, but the message names the full count of five.
  EXPECT_EQ(error_of<MenuCommand>(Json::array({"a", "b", "c"})),
            "invalid length 3, expected struct MenuCommand with 5 elements");
  EXPECT_EQ(error_of<MenuLabels>(Json::array({"a"})),
            "invalid length 1, expected struct MenuLabels with 16 elements");
  EXPECT_EQ(error_of<MenuSection>(Json("file")),
            "invalid type: string \"file\", expected struct MenuSection");
  EXPECT_EQ(error_of<MenuCommand>(Json{{"id", "x"}, {"title", 5}, {"menu", "m"}}),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(
      error_of<MenuCommand>(Json{{"id", "x"}, {"title", "X"}, {"menu", "m"}, {"enabled", "no"}}),
      "invalid type: string \"no\", expected a boolean");
  EXPECT_EQ(error_of<std::vector<MenuSection>>(Json::object()),
            "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace tarnwick::menu
