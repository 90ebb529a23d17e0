// The window plugin's monitor and cursor queries, in the physical pixels of
// the other window queries: sizes and positions multiplied by the monitor's
// scale factor. A monitor is answered as
//   {name, size {width, height}, position {x, y}, scaleFactor,
//    workArea {position {x, y}, size {width, height}}}
// with `name` null when the display does not name it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::platform::plugins {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One monitor as the toolkit reports it: logical pixels and the scale.
struct MonitorInfo {
  std::optional<std::string> name;
  Rect geometry;
  Rect work_area;
  int scale = 1;
};

struct Point {
  double x = 0;
  double y = 0;
};

json::Json monitor_json(const MonitorInfo& monitor);
// The monitor whose physical area holds `point` (left and top edges inside,
// right and bottom outside); none when the point is outside every monitor.
std::optional<MonitorInfo> monitor_containing(const std::vector<MonitorInfo>& monitors,
                                              Point point);

}  // namespace tarnwick::platform::plugins
