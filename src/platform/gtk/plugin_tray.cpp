// Tray icons of pages on screen, as GTK 3 status icons (a deprecated but
// present API that speaks the freedesktop system-tray protocol). A desktop
// without a status area host (GNOME without an extension, for one) shows
// nothing, and the icon simply reports itself not embedded. Clicks are sent
// to the page; the icon's menu pops up on a right click, and on a left click
// when the page asked for that.
#include "gtk_shell.h"
#include "object_host.h"
#include "tarnwick/config/app_configuration.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tarnwick::platform::gtk {

namespace {
// Shown until the page gives an icon of its own: the application's window
// icon (its pixels live for the whole run).
glib::Object<GdkPixbuf> default_tray_pixbuf() {
  auto pixels = config::default_window_icon();
  return glib::adopt(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                              config::kIconSize, config::kIconSize,
                                              config::kIconSize * 4, nullptr, nullptr));
}
}  // namespace

GtkObjectHost::TrayView::~TrayView() {
  if (icon != nullptr) {
    g_signal_handlers_disconnect_by_data(icon.get(), this);
    gtk_status_icon_set_visible(icon.get(), FALSE);
  }
}

void GtkObjectHost::apply_tray(TrayView& view) {
  const objects::TrayIcon& tray = *view.tray;
  auto pixbuf = tray.icon ? pixbuf_of(*tray.icon) : default_tray_pixbuf();
  gtk_status_icon_set_from_pixbuf(view.icon.get(), pixbuf.get());
  gtk_status_icon_set_tooltip_text(view.icon.get(), tray.tooltip ? tray.tooltip->c_str() : nullptr);
  gtk_status_icon_set_title(view.icon.get(), tray.title ? tray.title->c_str() : "");
  gtk_status_icon_set_visible(view.icon.get(), tray.visible);
}

gboolean GtkObjectHost::on_tray_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* view = static_cast<TrayView*>(data);
  std::shared_ptr<objects::TrayIcon> tray = view->tray;  // the page may remove it meanwhile
  GtkObjectHost* host = view->host;
  objects::TrayClick click;
  click.button = event->button == 3   ? objects::TrayClick::Button::right
                 : event->button == 2 ? objects::TrayClick::Button::middle
                                      : objects::TrayClick::Button::left;
  click.pressed = event->type != GDK_BUTTON_RELEASE;
  click.double_click = event->type == GDK_2BUTTON_PRESS;
  click.x = event->x_root;
  click.y = event->y_root;
  host->objects_.tray_clicked(tray, click);
  bool wants_menu = event->button == 3 || (event->button == 1 && tray->menu_on_left_click);
  if (event->type == GDK_BUTTON_PRESS && wants_menu && tray->menu) {
    host->popup_ = host->popup_menu_for(*tray->menu);
    host->popup_window_.clear();
    gtk_menu_popup_at_pointer(GTK_MENU(host->popup_->menu.get()),
                              reinterpret_cast<GdkEvent*>(event));
  }
  return TRUE;
}

std::expected<void, std::string> GtkObjectHost::show_tray(
    const std::shared_ptr<objects::TrayIcon>& tray) {
  auto it = trays_.find(tray.get());
  if (it == trays_.end()) {
    auto view = std::make_unique<TrayView>();
    view->host = this;
    view->tray = tray;
    view->icon = glib::adopt(gtk_status_icon_new());
    g_signal_connect(view->icon.get(), "button-press-event", G_CALLBACK(on_tray_button),
                     view.get());
    g_signal_connect(view->icon.get(), "button-release-event", G_CALLBACK(on_tray_button),
                     view.get());
    it = trays_.emplace(tray.get(), std::move(view)).first;
  }
  apply_tray(*it->second);
  return {};
}

void GtkObjectHost::remove_tray(const objects::TrayIcon& tray) {
  trays_.erase(&tray);
}

}  // namespace tarnwick::platform::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
