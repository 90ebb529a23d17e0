// GIO calls behind the desktop services, each handle owned by a smart pointer.
#include "tarnwick/platform/gio/desktop.h"

#include <gio/gio.h>

#include <memory>

namespace tarnwick::platform::gio {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct Free {
  void operator()(gchar* text) const { g_free(text); }
};
using Text = std::unique_ptr<gchar, Free>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

std::unexpected<std::string> failure(GError* raw) {
  Error error(raw);
  return std::unexpected(std::string(error ? error->message : "unknown failure"));
}

std::string uri_of(const std::filesystem::path& path) {
  Object<GFile> file(g_file_new_for_path(path.c_str()));
  Text uri(g_file_get_uri(file.get()));
  return uri.get();
}

// Asks the file manager to show `uri` selected; false when none answers.
bool show_items(const std::string& uri) {
  GError* raw = nullptr;
  Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    Error ignored(raw);
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
  if (!reply) {
    Error ignored(raw);
    return false;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  Object<GFile> file(g_file_new_for_path(path.c_str()));
  GError* raw = nullptr;
  if (!g_file_trash(file.get(), nullptr, &raw))
    return failure(raw);
  return {};
}

std::expected<void, std::string> open_uri(const std::string& uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw))
    return failure(raw);
  return {};
}

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
  return open_uri(uri_of(path));
}

std::expected<void, std::string> reveal(const std::filesystem::path& path) {
  if (show_items(uri_of(path)))
    return {};
  const auto folder = path.has_parent_path() ? path.parent_path() : path;
  return open_uri(uri_of(folder));
}

}  // namespace tarnwick::platform::gio
