// The object host's core: the file rule, events to pages, freeing a page's
// objects, and coalesced rebuilding of shown menus after a change.
#include "object_host.h"

#include "gtk_shell.h"

namespace tarnwick::platform::gtk {

GtkObjectHost::GtkObjectHost(GtkShell& shell) : shell_(shell) {}

GtkObjectHost::~GtkObjectHost() {
  if (refresh_source_ != 0)
    g_source_remove(refresh_source_);
}

// A page may load as an image exactly the files the asset protocol would
// serve it.
bool GtkObjectHost::may_read_file(const std::filesystem::path& path) {
  return shell_.asset_scope().is_allowed(path);
}

bool GtkObjectHost::has_window(std::string_view label) {
  return shell_.find_window(label) != nullptr;
}

void GtkObjectHost::emit_to(std::string_view label, std::string_view event,
                            const json::Json& payload) {
  shell_.emit_to(label, event, payload);
}

void GtkObjectHost::page_gone(WindowRecord& record) {
  objects_.page_gone(record.label);
  if (popup_window_ == record.label) {
    popup_.reset();
    popup_window_.clear();
  }
  window_menus_.erase(record.label);
}

void GtkObjectHost::menus_changed() {
  if (refresh_source_ != 0)
    return;
  refresh_source_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* host = static_cast<GtkObjectHost*>(data);
        host->refresh_source_ = 0;
        host->refresh();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkObjectHost::refresh() {
  // The bar is rebuilt only while it is still ours (the front end's
  // "menu_install" replaces it).
  if (app_menu_ && shell_.app_menubar_generation() == app_menu_generation_)
    (void)set_app_menu(app_menu_);
  for (auto& [label, menu] : window_menus_)
    if (WindowRecord* record = shell_.find_window(label))
      realise_window_menu(*record, *menu);
}

glib::Object<GdkPixbuf> pixbuf_of(const objects::Image& image) {
  const auto& rgba = image.rgba();
  glib::Bytes bytes(g_bytes_new(rgba.data(), rgba.size()));
  return glib::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
      static_cast<int>(image.height()), static_cast<int>(image.width() * 4)));
}

}  // namespace tarnwick::platform::gtk
