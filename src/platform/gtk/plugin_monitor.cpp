// Monitors from GdkDisplay/GdkMonitor and the pointer from the default seat,
// shaped by the toolkit-free monitor answers.
#include "plugin_monitor.h"

#include <vector>

#include "tarnwick/json/read.h"
#include "tarnwick/platform/plugins/monitors.h"

namespace tarnwick::platform::gtk {
namespace {

using plugins::MonitorInfo;

plugins::Rect rect_of(const GdkRectangle& r) {
  return {r.x, r.y, r.width, r.height};
}

// GDK gives both rectangles in application pixels, so the scale has to travel with them: a width
// of 1920 at scale 2 covers 3840 device pixels. The name keeps its default when GDK knows no
// model.
MonitorInfo info_of(GdkMonitor* monitor) {
  MonitorInfo info;
  if (const char* model = gdk_monitor_get_model(monitor))
    info.name = model;
  GdkRectangle geometry, work_area;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  info.geometry = rect_of(geometry);
  info.work_area = rect_of(work_area);
  info.scale = gdk_monitor_get_scale_factor(monitor);
  return info;
}

// GDK may have no monitor to give, for instance when none is marked as primary; that is passed on
// as an empty value, not as an error.
std::optional<MonitorInfo> info_or_none(GdkMonitor* monitor) {
  if (monitor == nullptr)
    return std::nullopt;
  return info_of(monitor);
}

std::vector<MonitorInfo> all_monitors(GdkDisplay* display) {
  std::vector<MonitorInfo> out;
  int count = gdk_display_get_n_monitors(display);
  // GDK numbers monitors from 0, and the result keeps that order.
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      out.push_back(info_of(monitor));
  return out;
}

}  // namespace

std::expected<json::Json, std::string> monitor_command(GtkShell& shell, WindowRecord& caller,
                                                       std::string_view command,
                                                       const json::Json& args) {
  GdkDisplay* display = gtk_widget_get_display(caller.window);
  if (command == "available_monitors")
    return plugins::monitors_json(all_monitors(display));
  if (command == "primary_monitor")
    return plugins::monitor_or_null(info_or_none(gdk_display_get_primary_monitor(display)));
  if (command == "monitor_from_point") {
    auto point = plugins::read_point(args);
    if (!point)
      return std::unexpected(point.error());
    // The search runs over the list because GDK's own lookup by point gives a nearby monitor when
    // the point lies on none.
    return plugins::monitor_or_null(plugins::monitor_containing(all_monitors(display), *point));
  }
  if (command == "current_monitor") {
    // Arguments that are not a map, or a label that is missing or not a string, leave the caller's
    // window chosen. A string that names no window is an error instead of falling back to the
    // caller.
    WindowRecord* record = &caller;
    if (auto reader = json::ObjectReader::open(args, "a map"))
      if (const json::Json* label = reader->find("label"); label && label->is_string())
        record = shell.find_window(label->get<std::string>());
    if (record == nullptr)
      return std::unexpected(std::string("window not found"));
    GdkWindow* window = gtk_widget_get_window(record->window);
    if (window == nullptr)
      return json::Json(nullptr);  // not shown yet: on no monitor
    return plugins::monitor_or_null(
        info_or_none(gdk_display_get_monitor_at_window(display, window)));
  }
  if (command == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    // A display may have no default seat, and a seat may have no pointer; both end in the same
    // error.
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr)
      return std::unexpected(std::string("there is no pointer"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The scale comes from the monitor under the pointer, not from the caller's window. At (100,
    // 50) on a monitor of scale 2, the values handed on are 100, 50 and 2; without a monitor the
    // scale is 1.
    GdkMonitor* under = gdk_display_get_monitor_at_point(display, x, y);
    return plugins::physical_position(x, y, under ? gdk_monitor_get_scale_factor(under) : 1);
  }
  return std::unexpected(std::string());
}

}  // namespace tarnwick::platform::gtk
