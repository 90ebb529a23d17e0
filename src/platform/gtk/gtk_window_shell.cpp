// Windows from GtkWindow and GdkWindow, monitors from GdkDisplay and
// GdkMonitor, the pointer from the default seat.
#include "gtk_window_shell.h"

#include "gtk_shell.h"

namespace tarnwick::platform::gtk {
namespace {

using plugins::MonitorInfo;
using plugins::PixelPosition;
using plugins::PixelSize;

// Answers a page's questions about its window, web view, monitors and pointer, and carries out a
// few window commands. Methods that act on one window look its label up in the shell on every call
// and keep no record afterwards, so a label that matches nothing gives an empty result, false, an
// error or no action, depending on the return type. GTK and GDK measure in logical units, so
// window, view and pointer values are multiplied by a scale factor before they leave as pixels.
// Monitor rectangles are passed on as GDK gives them, with the scale beside them.
plugins::Rect rect_of(const GdkRectangle& r) {
  return {r.x, r.y, r.width, r.height};
}

// The rectangles stay in GDK's logical units: a 3840x2160 screen at scale 2 is normally reported
// as 1920x1080 with scale 2. GDK may know no model, and the name then keeps its default.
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

// GDK answers null when it has no such monitor; that becomes an empty optional here, so info_of
// may assume a real one.
std::optional<MonitorInfo> info_or_none(GdkMonitor* monitor) {
  if (monitor == nullptr)
    return std::nullopt;
  return info_of(monitor);
}

// Null when the display has no default seat or the seat has no pointer, so callers must test the
// result before asking for a position.
GdkDevice* pointer_of(GdkDisplay* display) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  return seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
}

}  // namespace

// A snapshot taken from three sources: the toplevel's own properties, the state flags of its
// GdkWindow, and the shell's record for the dark flag.
std::optional<plugins::WindowFacts> GtkWindowShell::window(std::string_view label) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return std::nullopt;
  GtkWindow* window = GTK_WINDOW(record->window);
  GdkWindow* gdk = gtk_widget_get_window(record->window);
  // A widget has no GdkWindow until it is realised. The empty state then makes minimized,
  // fullscreen and always_on_top read false instead of passing null to GDK.
  const GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  const int scale = gtk_widget_get_scale_factor(record->window);
  plugins::WindowFacts facts;
  if (const char* title = gtk_window_get_title(window))
    facts.title = title;
  facts.dark = record->dark;
  facts.focused = gtk_window_is_active(window);
  facts.maximized = gtk_window_is_maximized(window);
  facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  facts.visible = gtk_widget_get_visible(record->window);
  facts.resizable = gtk_window_get_resizable(window);
  facts.decorated = gtk_window_get_decorated(window);
  facts.closable = gtk_window_get_deletable(window);
  facts.enabled = gtk_widget_get_sensitive(record->window);
  facts.scale = scale;
  GtkWidget* view = GTK_WIDGET(record->view);
  // The inner size is the web view's allocation, not the toplevel's, so a menu bar above the view
  // is not counted. With a view of 800x600 at scale 2 this gives 1600x1200.
  facts.inner_size = {gtk_widget_get_allocated_width(view) * scale,
                      gtk_widget_get_allocated_height(view) * scale};
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  facts.outer_size = {width * scale, height * scale};
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  facts.position = {x * scale, y * scale};
  return facts;
}

// The result tells whether the window exists, not whether its state changed: a window that cannot
// be resized is left alone and still gives true.
bool GtkWindowShell::toggle_maximize(std::string_view label) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return false;
  GtkWindow* window = GTK_WINDOW(record->window);
  if (gtk_window_get_resizable(window)) {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  }
  return true;
}

std::expected<void, std::string> GtkWindowShell::start_dragging(std::string_view label) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return std::unexpected(std::string("window not found"));
  GdkDevice* pointer = pointer_of(gtk_widget_get_display(record->window));
  if (pointer == nullptr)
    return std::unexpected(std::string("no pointer to drag with"));
  // GDK reports the pointer in root coordinates and the move drag expects the same, so these
  // values must not be multiplied by the scale as in cursor_position.
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 is the primary button, whose release ends the drag. No event is at hand here, so
  // GDK_CURRENT_TIME stands in for its timestamp.
  gtk_window_begin_move_drag(GTK_WINDOW(record->window), 1, x, y, GDK_CURRENT_TIME);
  return {};
}

std::optional<PixelSize> GtkWindowShell::webview_size(std::string_view label) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return std::nullopt;
  GtkWidget* view = GTK_WIDGET(record->view);
  const int scale = gtk_widget_get_scale_factor(view);
  return PixelSize{gtk_widget_get_allocated_width(view) * scale,
                   gtk_widget_get_allocated_height(view) * scale};
}

// The offset of the view's top left corner inside its toplevel, not on the screen. Below a menu
// bar 30 units high, at scale 2, the result is (0, 60).
std::optional<PixelPosition> GtkWindowShell::webview_position(std::string_view label) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return std::nullopt;
  GtkWidget* view = GTK_WIDGET(record->view);
  const int scale = gtk_widget_get_scale_factor(view);
  int x = 0, y = 0;
  // A window menu bar above the view moves it down; unrealised, it sits at 0.
  if (!gtk_widget_translate_coordinates(view, record->window, 0, 0, &x, &y))
    x = y = 0;
  return PixelPosition{x * scale, y * scale};
}

// Does nothing unless developer extras were enabled in the view's settings.
void GtkWindowShell::toggle_devtools(std::string_view label) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return;
  WebKitSettings* settings = webkit_web_view_get_settings(record->view);
  if (!webkit_settings_get_enable_developer_extras(settings))
    return;
  // The inspector has a web view of its own only while it is loaded, so a non-null one is taken to
  // mean open, and the call closes it.
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(record->view);
  if (webkit_web_inspector_get_web_view(inspector) != nullptr)
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
}

// The label only selects the display; the list covers that whole display in GDK's index order, and
// an index that yields null is skipped.
std::vector<MonitorInfo> GtkWindowShell::monitors(std::string_view label) {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = shell_.display_of(label);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
      out.push_back(info_of(monitor));
  return out;
}

std::optional<MonitorInfo> GtkWindowShell::primary_monitor(std::string_view label) {
  return info_or_none(gdk_display_get_primary_monitor(shell_.display_of(label)));
}

// Three outcomes: an error for an unknown label, a successful empty value when the window has no
// GdkWindow yet or GDK names no monitor, and otherwise the monitor's facts.
std::expected<std::optional<MonitorInfo>, std::string> GtkWindowShell::current_monitor(
    std::string_view label) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return std::unexpected(std::string("window not found"));
  GdkWindow* window = gtk_widget_get_window(record->window);
  if (window == nullptr)
    return std::nullopt;  // not shown yet: on no monitor
  return info_or_none(gdk_display_get_monitor_at_window(shell_.display_of(label), window));
}

// The pointer belongs to no window, so its scale comes from the monitor beneath it, or is 1 when
// GDK names none. At (500, 300) on a monitor of scale 2 the result is (1000, 600).
std::optional<PixelPosition> GtkWindowShell::cursor_position(std::string_view label) {
  GdkDisplay* display = shell_.display_of(label);
  GdkDevice* pointer = pointer_of(display);
  if (pointer == nullptr)
    return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* under = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = under != nullptr ? gdk_monitor_get_scale_factor(under) : 1;
  return PixelPosition{x * scale, y * scale};
}

void GtkWindowShell::restart() {
  shell_.request_restart();
}

}  // namespace tarnwick::platform::gtk
