// Monitors and points in physical pixels.
#include "tarnwick/platform/plugins/monitors.h"

#include "tarnwick/platform/plugins/window_shell.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::platform::plugins {
namespace {

using json::Json;

// The physical area of a logical rectangle.
Rect physical(const Rect& rect, int scale) {
  // The origin is scaled together with the size, so neighbouring monitors must share a scale for
  // their edges to keep meeting. At scale 2, {10, 20, 800, 600} becomes {20, 40, 1600, 1200}.
  return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

}  // namespace

Json monitor_json(const MonitorInfo& monitor) {
  Json out = Json::object();
  // The key is set in both cases, so a page can tell an unnamed monitor by null without testing
  // for a missing member.
  if (monitor.name)
    out["name"] = utf8::lossy(*monitor.name);
  else
    out["name"] = nullptr;
  const Rect area = physical(monitor.geometry, monitor.scale);
  const Rect work_area = physical(monitor.work_area, monitor.scale);
  out["size"] = PixelSize{area.width, area.height}.to_json();
  out["position"] = PixelPosition{area.x, area.y}.to_json();
  out["scaleFactor"] = static_cast<double>(monitor.scale);
  Json work = Json::object();
  work["position"] = PixelPosition{work_area.x, work_area.y}.to_json();
  work["size"] = PixelSize{work_area.width, work_area.height}.to_json();
  out["workArea"] = std::move(work);
  return out;
}

std::optional<MonitorInfo> monitor_containing(const std::vector<MonitorInfo>& monitors,
                                              Point point) {
  // The first match wins, so where monitors overlap, as mirrored ones do, the order of the list
  // decides.
  for (const auto& monitor : monitors) {
    const Rect area = physical(monitor.geometry, monitor.scale);
    // The far edge is summed as double, which keeps a large offset plus width from overflowing
    // int.
    if (point.x >= area.x && point.x < static_cast<double>(area.x) + area.width &&
        point.y >= area.y && point.y < static_cast<double>(area.y) + area.height)
      return monitor;
  }
  return std::nullopt;
}

}  // namespace tarnwick::platform::plugins
