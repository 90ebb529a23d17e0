// Monitors and points in physical pixels.
#include "tarnwick/platform/plugins/monitors.h"

#include "tarnwick/json/read.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::platform::plugins {
namespace {

using json::Json;

Json size_json(int width, int height) {
  Json out = Json::object();
  out["width"] = width;
  out["height"] = height;
  return out;
}

// The physical area of a logical rectangle.
Rect physical(const Rect& rect, int scale) {
  return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

}  // namespace

Json physical_position(int x, int y, int scale) {
  Json out = Json::object();
  out["x"] = x * scale;
  out["y"] = y * scale;
  return out;
}

Json monitor_json(const MonitorInfo& monitor) {
  Json out = Json::object();
  if (monitor.name)
    out["name"] = utf8::lossy(*monitor.name);
  else
    out["name"] = nullptr;
  const Rect area = physical(monitor.geometry, monitor.scale);
  const Rect work_area = physical(monitor.work_area, monitor.scale);
  out["size"] = size_json(area.width, area.height);
  out["position"] = physical_position(area.x, area.y, 1);
  out["scaleFactor"] = static_cast<double>(monitor.scale);
  Json work = Json::object();
  work["position"] = physical_position(work_area.x, work_area.y, 1);
  work["size"] = size_json(work_area.width, work_area.height);
  out["workArea"] = std::move(work);
  return out;
}

Json monitors_json(const std::vector<MonitorInfo>& monitors) {
  Json out = Json::array();
  for (const auto& monitor : monitors)
    out.push_back(monitor_json(monitor));
  return out;
}

Json monitor_or_null(const std::optional<MonitorInfo>& monitor) {
  return monitor ? monitor_json(*monitor) : Json(nullptr);
}

std::expected<Point, std::string> read_point(const json::Json& args) {
  auto reader = json::ObjectReader::open(args, "a map");
  if (!reader)
    return std::unexpected("invalid args for command `monitor_from_point`: " + reader.error());
  Point point;
  for (auto [key, slot] : {std::pair{"x", &point.x}, std::pair{"y", &point.y}}) {
    auto value = reader->required<double>(key);
    if (!value)
      return std::unexpected("invalid args `" + std::string(key) +
                             "` for command `monitor_from_point`: " + value.error());
    *slot = *value;
  }
  return point;
}

std::optional<MonitorInfo> monitor_containing(const std::vector<MonitorInfo>& monitors,
                                              Point point) {
  for (const auto& monitor : monitors) {
    const Rect area = physical(monitor.geometry, monitor.scale);
    if (point.x >= area.x && point.x < static_cast<double>(area.x) + area.width &&
        point.y >= area.y && point.y < static_cast<double>(area.y) + area.height)
      return monitor;
  }
  return std::nullopt;
}

}  // namespace tarnwick::platform::plugins
