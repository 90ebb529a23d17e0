// GIO calls behind the desktop services, each handle owned (glib/owned.h).
#include "tarnwick/platform/gio/desktop.h"

#include <gio/gio.h>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform::gio {
namespace {

// Call it only after a GIO function has reported failure through this error, since its message
// becomes the result.
std::unexpected<std::string> failure(const glib::Error& error) {
  return std::unexpected(error.message());
}

std::string uri_of(const std::filesystem::path& path) {
  auto file = glib::adopt(g_file_new_for_path(path.c_str()));
  glib::Text uri(g_file_get_uri(file.get()));
  return uri.get();
}

// Asks the file manager to show `uri` selected; false when none answers.
bool show_items(const std::string& uri) {
  glib::Error error;
  auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus)
    return false;
  // The "^as" part of the format reads a null-terminated array of strings, so the closing nullptr
  // is required.
  const gchar* uris[] = {uri.c_str(), nullptr};
  // Blocks the caller until the file manager answers, for at most 5000 ms. A timeout or an error
  // reply gives nullptr and so counts as no answer. The call takes over the floating argument
  // variant, so it is not freed here.
  glib::Variant reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out()));
  return reply != nullptr;
}

}  // namespace

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  auto file = glib::adopt(g_file_new_for_path(path.c_str()));
  glib::Error error;
  // The nullptr is the cancellable: the move runs synchronously and cannot be interrupted.
  if (!g_file_trash(file.get(), nullptr, error.out()))
    return failure(error);
  return {};
}

std::expected<void, std::string> open_uri(const std::string& uri) {
  glib::Error error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out()))
    return failure(error);
  return {};
}

// Files go through the same launcher as links, as file URIs, so both report errors alike.
std::expected<void, std::string> open_path(const std::filesystem::path& path) {
  return open_uri(uri_of(path));
}

// The reason show_items failed is dropped; if the fallback fails as well, the caller sees only the
// error from opening the folder.
std::expected<void, std::string> reveal(const std::filesystem::path& path) {
  if (show_items(uri_of(path)))
    return {};
  // "/home/u/a.md" falls back to "/home/u". A bare name such as "a.md" has no parent part, so the
  // path itself is opened instead of an empty one.
  const auto folder = path.has_parent_path() ? path.parent_path() : path;
  return open_uri(uri_of(folder));
}

}  // namespace tarnwick::platform::gio
