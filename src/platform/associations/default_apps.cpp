// GIO's default-application lookups, with every GObject and GError owned.
#include "tarnwick/platform/default_apps.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>

namespace tarnwick::platform {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

std::optional<DefaultApp> default_app_for(std::string_view content_type) {
  const std::string type(content_type);
  Owned<GAppInfo> info(g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!info)
    return std::nullopt;
  const char* id = g_app_info_get_id(info.get());
  if (id == nullptr)
    return std::nullopt;
  DefaultApp app{id, std::nullopt};
  if (const char* name = g_app_info_get_name(info.get()); name != nullptr && *name != '\0')
    app.name = name;
  return app;
}

std::expected<void, std::string> set_default_app_for(std::string_view desktop_id,
                                                     std::string_view content_type) {
  const std::string id(desktop_id);
  const std::string type(content_type);
  Owned<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
  if (!info)
    return std::unexpected("no desktop entry " + id);
  GError* raw_error = nullptr;
  if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), &raw_error)) {
    std::unique_ptr<GError, ErrorFree> error(raw_error);
    return std::unexpected(error ? std::string(error->message) : std::string("unknown error"));
  }
  return {};
}

}  // namespace tarnwick::platform
