// The shell's own plugin commands that the command table does not bind,
// reached only after the granted-command table allowed them for the calling
// window: application details, paths, window queries, the web views, the
// opener and the process restart; the dialogs and monitors have files of their
// own, and the pages' objects answer theirs.
#include <glib.h>

#include <filesystem>

#include "gtk_shell.h"
#include "object_host.h"
#include "plugin_dialog.h"
#include "plugin_monitor.h"
#include "tarnwick/json/read.h"

namespace tarnwick::platform::gtk {
namespace {

using json::Json;

// A plugin command's outcome: a value, or the error text sent back.
using Outcome = std::expected<Json, std::string>;

// The member `key` of the arguments; nullptr when it is absent or the
// arguments are no object.
const Json* member(const Json& args, std::string_view key) {
  auto reader = json::ObjectReader::open(args, "a map");
  return reader ? reader->find(key) : nullptr;
}

// The member `key` when it is a string.
std::optional<std::string> loose_string(const Json& args, std::string_view key) {
  const Json* found = member(args, key);
  if (found == nullptr || !found->is_string())
    return std::nullopt;
  return found->get<std::string>();
}

std::expected<std::string, std::string> string_arg(const Json& args, const char* key) {
  auto found = loose_string(args, key);
  if (!found)
    return std::unexpected(std::string("invalid args `") + key + "`: expected a string");
  return std::move(*found);
}

std::expected<std::vector<std::string>, std::string> strings_arg(const Json& args,
                                                                 const char* key) {
  const Json* found = member(args, key);
  if (found == nullptr || !found->is_array())
    return std::unexpected(std::string("invalid args `") + key + "`: expected an array");
  std::vector<std::string> out;
  for (const auto& item : *found) {
    if (!item.is_string())
      return std::unexpected(std::string("invalid args `") + key + "`: expected strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// ---- application ----

Outcome app_command(GtkShell& shell, std::string_view command) {
  const auto& config = *shell.context().configuration;
  if (command == "version")
    return Json(config.version);
  if (command == "name")
    return Json(config.product_name);
  if (command == "identifier")
    return Json(config.identifier);
  if (command == "toolkit_version")
    return Json(std::to_string(webkit_get_major_version()) + "." +
                std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()));
  if (command == "supports_multiple_windows")
    return Json(true);
  return std::unexpected("");
}

// ---- paths ----

Outcome resolve_directory(GtkShell& shell, const Json& args) {
  auto which = string_arg(args, "directory");
  if (!which)
    return std::unexpected(which.error());
  std::optional<std::filesystem::path> path;
  if (*which == "home")
    path = g_get_home_dir();
  else if (*which == "appData")
    path = shell.data_dir();
  else if (*which == "appCache")
    path = shell.cache_dir();
  else if (*which == "appLog")
    path = shell.log_dir();
  else if (*which == "temp")
    path = g_get_tmp_dir();
  else if (*which == "desktop" || *which == "document" || *which == "download") {
    GUserDirectory dir = *which == "desktop"    ? G_USER_DIRECTORY_DESKTOP
                         : *which == "document" ? G_USER_DIRECTORY_DOCUMENTS
                                                : G_USER_DIRECTORY_DOWNLOAD;
    if (const char* found = g_get_user_special_dir(dir))
      path = found;
  } else {
    return std::unexpected("unknown directory `" + *which + "`");
  }
  if (!path || path->empty())
    return std::unexpected("the folder `" + *which + "` is unknown");
  return Json(path->string());
}

Outcome path_command(GtkShell& shell, std::string_view command, const Json& args) {
  namespace fs = std::filesystem;
  if (command == "resolve_directory")
    return resolve_directory(shell, args);
  if (command == "join" || command == "resolve") {
    auto parts = strings_arg(args, "paths");
    if (!parts)
      return std::unexpected(parts.error());
    fs::path joined;
    for (const auto& part : *parts)
      joined /= part;
    if (command == "resolve")
      joined = fs::absolute(joined);
    return Json(joined.lexically_normal().string());
  }
  auto path = string_arg(args, "path");
  if (!path)
    return std::unexpected(path.error());
  fs::path p(*path);
  if (command == "normalize")
    return Json(p.lexically_normal().string());
  if (command == "is_absolute")
    return Json(p.is_absolute());
  if (command == "dirname")
    return Json(p.parent_path().string());
  if (command == "extname") {
    auto ext = p.extension().string();
    if (ext.empty())
      return std::unexpected(std::string("the path has no extension"));
    return Json(ext.substr(1));
  }
  if (command == "basename") {
    std::string name = p.filename().string();
    if (auto suffix = loose_string(args, "ext")) {
      if (name.size() > suffix->size() && name.ends_with(*suffix))
        name.resize(name.size() - suffix->size());
    }
    return Json(name);
  }
  return std::unexpected("");
}

// ---- windows and web views ----

WindowRecord* target_window(GtkShell& shell, WindowRecord& caller, const Json& args) {
  if (auto label = loose_string(args, "label"))
    return shell.find_window(*label);
  return &caller;
}

Json size_json(int width, int height) {
  Json out = Json::object();
  out["width"] = width;
  out["height"] = height;
  return out;
}

Json position_json(int x, int y) {
  Json out = Json::object();
  out["x"] = x;
  out["y"] = y;
  return out;
}

Outcome window_command(GtkShell& shell, WindowRecord& caller, std::string_view command,
                       const Json& args) {
  if (command == "get_all_windows") {
    Json labels = Json::array();
    for (const auto& label : shell.window_labels())
      labels.push_back(label);
    return labels;
  }
  WindowRecord* record = target_window(shell, caller, args);
  if (record == nullptr)
    return std::unexpected(std::string("window not found"));
  GtkWindow* window = GTK_WINDOW(record->window);
  GdkWindow* gdk = gtk_widget_get_window(record->window);
  GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  int scale = gtk_widget_get_scale_factor(record->window);
  if (command == "title")
    return Json(std::string(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
  if (command == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Json(dark ? "dark" : "light");
  }
  if (command == "is_focused")
    return Json(static_cast<bool>(gtk_window_is_active(window)));
  if (command == "is_maximized")
    return Json(static_cast<bool>(gtk_window_is_maximized(window)));
  if (command == "is_minimized")
    return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (command == "is_fullscreen")
    return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (command == "is_always_on_top")
    return Json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (command == "is_visible")
    return Json(static_cast<bool>(gtk_widget_get_visible(record->window)));
  if (command == "is_resizable")
    return Json(static_cast<bool>(gtk_window_get_resizable(window)));
  if (command == "is_decorated")
    return Json(static_cast<bool>(gtk_window_get_decorated(window)));
  if (command == "is_closable")
    return Json(static_cast<bool>(gtk_window_get_deletable(window)));
  if (command == "is_minimizable" || command == "is_maximizable")
    return Json(static_cast<bool>(gtk_window_get_resizable(window)) || command == "is_minimizable");
  if (command == "is_enabled")
    return Json(static_cast<bool>(gtk_widget_get_sensitive(record->window)));
  if (command == "scale_factor")
    return Json(static_cast<double>(scale));
  if (command == "inner_size" || command == "outer_size") {
    int width = 0, height = 0;
    if (command == "inner_size") {
      width = gtk_widget_get_allocated_width(GTK_WIDGET(record->view));
      height = gtk_widget_get_allocated_height(GTK_WIDGET(record->view));
    } else {
      gtk_window_get_size(window, &width, &height);
    }
    return size_json(width * scale, height * scale);
  }
  if (command == "inner_position" || command == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    return position_json(x * scale, y * scale);
  }
  if (command == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(window)) {
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
    }
    return Json(nullptr);
  }
  if (command == "start_dragging") {
    GdkDisplay* display = gtk_widget_get_display(record->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr)
      return std::unexpected(std::string("no pointer to drag with"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    return Json(nullptr);
  }
  return std::unexpected("");
}

Outcome webview_command(GtkShell& shell, WindowRecord& caller, std::string_view command) {
  if (command == "get_all_webviews") {
    Json views = Json::array();
    for (const auto& label : shell.window_labels()) {
      Json view = Json::object();
      view["windowLabel"] = label;
      view["label"] = label;
      views.push_back(view);
    }
    return views;
  }
  if (command == "webview_size") {
    GtkWidget* view = GTK_WIDGET(caller.view);
    int scale = gtk_widget_get_scale_factor(view);
    return size_json(gtk_widget_get_allocated_width(view) * scale,
                     gtk_widget_get_allocated_height(view) * scale);
  }
  if (command == "webview_position")
    return position_json(0, 0);
  if (command == "internal_toggle_devtools")
    return Json(nullptr);  // the windows have no developer tools
  return std::unexpected("");
}

// ---- opener and process ----

Outcome open_url(GtkShell& shell, const Json& args) {
  auto url = string_arg(args, "url");
  if (!url)
    return std::unexpected(url.error());
  if (!config::CommandAuthority::opener_allows(*url))
    return std::unexpected("Not allowed to open url " + *url);
  if (auto opened = shell.desktop().open_uri(*url); !opened)
    return std::unexpected(std::move(opened.error()));
  return Json(nullptr);
}

Outcome reveal_item(GtkShell& shell, const Json& args) {
  auto path = string_arg(args, "path");
  if (!path)
    return std::unexpected(path.error());
  if (auto shown = shell.desktop().reveal(*path); !shown)
    return std::unexpected(std::move(shown.error()));
  return Json(nullptr);
}

}  // namespace

bool handle_plugin_command(GtkShell& shell, WindowRecord& caller, std::string_view plugin,
                           std::string_view command, const json::Json& args, PageReply reply) {
  Outcome outcome = std::unexpected("");
  if (plugin == "dialog")
    return handle_dialog_command(shell, caller, command, args, std::move(reply));
  if (plugin == "app") {
    outcome = app_command(shell, command);
  } else if (plugin == "path") {
    outcome = path_command(shell, command, args);
  } else if (plugin == "window") {
    outcome = monitor_command(shell, caller, command, args);
    if (!outcome && outcome.error().empty())
      outcome = window_command(shell, caller, command, args);
  } else if (plugin == "webview") {
    outcome = webview_command(shell, caller, command);
  } else if (plugin == "opener") {
    if (command == "open_url")
      outcome = open_url(shell, args);
    else if (command == "reveal_item_in_dir")
      outcome = reveal_item(shell, args);
  } else if (plugin == "process" && command == "restart") {
    reply(true, Json(nullptr));
    shell.request_restart();
    return true;
  } else if (auto held = shell.objects().objects().handle(plugin, command, args, caller.label)) {
    outcome = std::move(*held);  // images, resources, menus and tray icons
  }
  if (!outcome && outcome.error().empty())
    return false;  // no plugin takes this command
  if (outcome)
    reply(true, std::move(*outcome));
  else
    reply(false, Json(outcome.error()));
  return true;
}

}  // namespace tarnwick::platform::gtk
