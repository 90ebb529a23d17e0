// GIO's default-application lookups, with every GObject and GError owned.
#include "tarnwick/platform/default_apps.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <thread>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform {

// An application without an id counts as no default at all, because callers identify a handler by
// its desktop id. A missing name only leaves `name` unset.
std::optional<DefaultApp> default_app_for(std::string_view content_type) {
  const std::string type(content_type);
  // GIO needs a null-terminated string, hence the copy in `type`. FALSE also admits handlers that
  // take file paths but no URIs.
  auto info = glib::adopt(g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!info)
    return std::nullopt;
  const char* id = g_app_info_get_id(info.get());
  if (id == nullptr)
    return std::nullopt;
  DefaultApp app{id, std::nullopt};
  // An empty name is treated like a missing one, so `name` never holds an empty string.
  if (const char* name = g_app_info_get_name(info.get()); name != nullptr && *name != '\0')
    app.name = name;
  return app;
}

bool has_desktop_entry(std::string_view desktop_id) {
  const std::string id(desktop_id);
  return glib::adopt(g_desktop_app_info_new(id.c_str())) != nullptr;
}

// Polls has_desktop_entry and blocks the calling thread meanwhile. The entry is looked up before
// the clock is read, so a limit of 0 still gets one lookup. With a limit of 120 ms the lookups
// fall at about 0, 50, 100 and 150 ms, and the last one decides.
bool await_desktop_entry(std::string_view desktop_id, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!has_desktop_entry(desktop_id)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::filesystem::path user_applications_folder() {
  return std::filesystem::path(g_get_user_data_dir()) / "applications";
}

std::expected<void, std::string> set_default_app_for(std::string_view desktop_id,
                                                     std::string_view content_type) {
  const std::string id(desktop_id);
  const std::string type(content_type);
  // Looked up first so that a missing entry gets its own error text instead of one from GIO.
  auto info = glib::adopt(g_desktop_app_info_new(id.c_str()));
  if (!info)
    return std::unexpected("no desktop entry " + id);
  glib::Error error;
  if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), error.out()))
    return std::unexpected(error.message("unknown error"));
  return {};
}

}  // namespace tarnwick::platform
