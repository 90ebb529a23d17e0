// Monitor answers in physical pixels and the point lookup (the commands and
// their arguments: shell_commands_test.cpp).
#include "tarnwick/platform/plugins/monitors.h"

#include <gtest/gtest.h>

namespace tarnwick::platform::plugins {
namespace {

// Checks that monitor_json multiplies the stored frame and work area by the scale factor, then
// that monitor_containing finds a monitor from a point in those physical pixels. With scale 2,
// DP-1's x of 1280 becomes 2560 and its work area height of 868 becomes 1736. Both tests walk a
// table of cases.
TEST(PluginMonitors, MonitorShapeInPhysicalPixels) {
  struct Case {
    MonitorInfo monitor;
    std::string expected;
  };
  // The dumped text is compared whole, so key order and the form 1.0 count too. A missing name
  // becomes null, and a byte that is not valid UTF-8 becomes a replacement character, written as
  // an ordinary literal because raw strings keep escapes as typed.
  const std::vector<Case> cases = {
      {{"screen", {0, 0, 1280, 800}, {0, 0, 1280, 800}, 1},
       R"({"name":"screen","size":{"width":1280,"height":800},"position":{"x":0,"y":0},)"
       R"("scaleFactor":1.0,"workArea":{"position":{"x":0,"y":0},)"
       R"("size":{"width":1280,"height":800}}})"},
      {{"DP-1", {1280, -100, 1440, 900}, {1280, -68, 1440, 868}, 2},
       R"({"name":"DP-1","size":{"width":2880,"height":1800},"position":{"x":2560,"y":-200},)"
       R"("scaleFactor":2.0,"workArea":{"position":{"x":2560,"y":-136},)"
       R"("size":{"width":2880,"height":1736}}})"},
      {{std::nullopt, {0, 0, 10, 10}, {0, 0, 10, 10}, 1},
       R"({"name":null,"size":{"width":10,"height":10},"position":{"x":0,"y":0},)"
       R"("scaleFactor":1.0,"workArea":{"position":{"x":0,"y":0},)"
       R"("size":{"width":10,"height":10}}})"},
      {{"bad\xFFname", {0, 0, 1, 1}, {0, 0, 1, 1}, 1},
       R"({"name":"bad)"
       "\xEF\xBF\xBD"
       R"(name","size":{"width":1,"height":1},"position":{"x":0,"y":0},)"
       R"("scaleFactor":1.0,"workArea":{"position":{"x":0,"y":0},)"
       R"("size":{"width":1,"height":1}}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::dump(monitor_json(c.monitor)), c.expected);
  }
}

TEST(PluginMonitors, PointLookup) {
  // Two monitors side by side and a scaled one below them.
  const std::vector<MonitorInfo> monitors = {
      {"left", {0, 0, 1280, 800}, {0, 0, 1280, 800}, 1},
      {"right", {1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}, 1},
      {"scaled", {0, 1080, 640, 400}, {0, 1080, 640, 400}, 2},  // physical 0,2160 1280x800
  };
  struct Case {
    Point point;
    std::optional<std::string> monitor;
  };
  // Left and top edges belong to a monitor, right and bottom edges do not: x 1280 is already
  // "right", and 1280 + 1920 = 3200 is outside. "scaled" covers y from 2160 up to but not
  // including 2160 + 800 = 2960.
  const std::vector<Case> cases = {
      {{0, 0}, "left"},           {{1279.5, 799.9}, "left"},    {{1280, 0}, "right"},
      {{3199, 1079}, "right"},    {{3200, 0}, std::nullopt},    {{-1, 5}, std::nullopt},
      {{100, 800}, std::nullopt}, {{1280, 1080}, std::nullopt}, {{100, 2160}, "scaled"},
      {{1279, 2959}, "scaled"},   {{100, 2960}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
    auto found = monitor_containing(monitors, c.point);
    // Comparing names also tells a miss from a hit, because each monitor in this list has one.
    EXPECT_EQ(found ? found->name : std::optional<std::string>{}, c.monitor);
  }
  EXPECT_FALSE(monitor_containing({}, {0, 0}).has_value());
}

}  // namespace
}  // namespace tarnwick::platform::plugins
