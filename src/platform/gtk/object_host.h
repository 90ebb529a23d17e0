// The window shell's side of the objects pages hold (private to this
// folder): it owns the object commands and shows their menus (as the
// application's menu bar, a window's menu bar, a context menu) and tray
// icons. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "menu_realise.h"
#include "tarnwick/platform/objects/shell_objects.h"

namespace tarnwick::platform::gtk {

class GtkShell;
struct WindowRecord;

class GtkObjectHost final : public objects::ObjectHost {
 public:
  explicit GtkObjectHost(GtkShell& shell);
  ~GtkObjectHost() override;

  objects::ShellObjects& objects() { return objects_; }
  // The page of `label` is gone (reloaded, crashed or its window closed):
  // its objects are freed and its window menu and context menu removed.
  void page_gone(WindowRecord& record);

  bool may_read_file(const std::filesystem::path& path) override;
  std::expected<void, std::string> set_app_menu(
      const std::shared_ptr<objects::MenuEntry>& menu) override;
  std::expected<void, std::string> set_window_menu(
      std::string_view label, const std::shared_ptr<objects::MenuEntry>& menu) override;
  std::expected<void, std::string> popup(const std::shared_ptr<objects::MenuEntry>& menu,
                                         std::string_view label,
                                         std::optional<objects::Point> at) override;
  void menus_changed() override;
  std::expected<void, std::string> show_tray(
      const std::shared_ptr<objects::TrayIcon>& tray) override;
  void remove_tray(const objects::TrayIcon& tray) override;
  bool has_window(std::string_view label) override;
  void emit_to(std::string_view label, std::string_view event, const json::Json& payload) override;

  // The entries of a menu object's items, chosen items reported to the
  // objects, standard items done by the shell.
  std::vector<RealisedEntry> entries_for(const objects::MenuEntry& menu);
  // A menu to pop up: a GtkMenu over its own action group.
  struct PopupMenu {
    PopupMenu();
    ~PopupMenu();
    glib::Object<GSimpleActionGroup> group;
    std::unique_ptr<RealisedMenu> realised;
    glib::Object<GtkWidget> menu;  // sunk: the popup holds the only reference
  };
  std::unique_ptr<PopupMenu> popup_menu_for(const objects::MenuEntry& menu);

 private:
  // A window's own menu bar, above its web view.
  struct WindowMenu {
    WindowMenu();
    ~WindowMenu();
    std::shared_ptr<objects::MenuEntry> menu;
    GtkWidget* window = nullptr;  // cleared by GTK when the window goes
    glib::Object<GSimpleActionGroup> group;
    std::unique_ptr<RealisedMenu> realised;
    GtkWidget* bar = nullptr;
  };
  // A tray icon on screen.
  struct TrayView {
    ~TrayView();
    GtkObjectHost* host = nullptr;
    std::shared_ptr<objects::TrayIcon> tray;
    glib::Object<GtkStatusIcon> icon;
  };
  void refresh();
  void realise_window_menu(WindowRecord& record, WindowMenu& menu);
  void apply_tray(TrayView& view);
  static gboolean on_tray_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer data);

  GtkShell& shell_;
  objects::ShellObjects objects_{*this};
  std::shared_ptr<objects::MenuEntry> app_menu_;
  std::uint64_t app_menu_generation_ = 0;  // the bar's generation when set
  std::map<std::string, std::unique_ptr<WindowMenu>, std::less<>> window_menus_;
  std::unique_ptr<PopupMenu> popup_;
  std::string popup_window_;
  std::map<const objects::TrayIcon*, std::unique_ptr<TrayView>> trays_;
  guint refresh_source_ = 0;
};

// Pixels of an image as a pixbuf (a new reference).
glib::Object<GdkPixbuf> pixbuf_of(const objects::Image& image);

}  // namespace tarnwick::platform::gtk
