// Menus of pages on screen: as the application's menu bar (through the same
// realisation as the front end's bar), as one window's own menu bar above its
// web view, and as a context menu in a window. Chosen items go back to the
// objects, which tell the page that made them.
#include "gtk_shell.h"
#include "object_host.h"
#include "tarnwick/platform/menu_text/menu_text.h"

namespace tarnwick::platform::gtk {

namespace {
// Each prefix is given both to a RealisedMenu and to gtk_widget_insert_action_group. The two must
// agree, because GTK finds an item's action by the prefix its group was inserted under.
constexpr const char* kWindowMenuPrefix = "window-menu";
constexpr const char* kPopupPrefix = "popup-menu";
}  // namespace

GtkObjectHost::PopupMenu::PopupMenu()
    : group(glib::adopt(g_simple_action_group_new())),
      realised(std::make_unique<RealisedMenu>(G_ACTION_MAP(group.get()), kPopupPrefix, nullptr)) {}

// The widget goes first, while the actions its items name still exist. Destroying it also detaches
// it from the web view it was attached to; the reset then drops the popup's own reference.
// `realised` follows before `group`, whose action map it was given as a plain pointer.
GtkObjectHost::PopupMenu::~PopupMenu() {
  if (menu != nullptr)
    gtk_widget_destroy(menu.get());
  menu.reset();
  realised.reset();
}

GtkObjectHost::WindowMenu::WindowMenu() : group(glib::adopt(g_simple_action_group_new())) {}

GtkObjectHost::WindowMenu::~WindowMenu() {
  // `bar` is a plain pointer to a widget inside the window, so it dies with the window. Only
  // `window` is cleared by GTK, so a null `window` means that `bar` must not be touched either.
  if (bar != nullptr && window != nullptr)
    gtk_widget_destroy(bar);
  realised.reset();
  if (window != nullptr) {
    gtk_widget_insert_action_group(window, kWindowMenuPrefix, nullptr);
    if (GTK_IS_APPLICATION_WINDOW(window))
      gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
    // GTK holds the address of this member. Left registered, it would write null into freed memory
    // when the window closes later.
    g_object_remove_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  }
}

// Copies the items' present state, calling itself for submenus, so a later change to an item shows
// only once the menu is built again. The `continue` statements in the switch go on to the next
// item and leave the current one out of the result.
std::vector<RealisedEntry> GtkObjectHost::entries_for(const objects::MenuEntry& menu) {
  using objects::EntryKind;
  std::vector<RealisedEntry> out;
  for (const auto& item : menu.items) {
    RealisedEntry entry;
    entry.title = menu_text::display_title(item->text);
    entry.enabled = item->enabled;
    switch (item->kind) {
      case EntryKind::menu:
        continue;  // never an item (refused when added)
      case EntryKind::submenu:
        entry.kind = RealisedEntry::Kind::submenu;
        entry.children = entries_for(*item);
        break;
      case EntryKind::predefined:
        if (item->is_separator()) {
          entry.kind = RealisedEntry::Kind::separator;
        } else if (auto standard = shell_.standard_entry(*item->standard, entry.title)) {
          // The whole entry is replaced, which is why the title computed above is passed in.
          entry = std::move(*standard);
        } else {
          continue;  // a standard item without a meaning on this desktop
        }
        break;
      case EntryKind::check:
      case EntryKind::icon:
      case EntryKind::item:
        if (item->kind == EntryKind::check)
          entry.checked = item->checked;
        if (item->icon)
          entry.icon = shared_icon(G_ICON(pixbuf_of(*item->icon).release()));
        if (item->accelerator)
          entry.accelerator = menu_text::gtk_accelerator(*item->accelerator);
        // The weak pointer keeps a menu on screen from holding its items alive: choosing one that
        // has been freed does nothing. `this` is a plain pointer, so the entries must not outlive
        // the host.
        entry.activate = [this, weak = std::weak_ptr<objects::MenuEntry>(item)] {
          if (auto chosen = weak.lock())
            objects_.item_activated(chosen);
        };
        break;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The menu and the generation are recorded only after the shell has accepted the bar, so a failure
// leaves the earlier record as it was. The generation is read after the call so that it belongs to
// this bar.
std::expected<void, std::string> GtkObjectHost::set_app_menu(
    const std::shared_ptr<objects::MenuEntry>& menu) {
  auto entries = entries_for(*menu);
  if (auto set = shell_.set_app_menubar(entries); !set)
    return set;
  app_menu_ = menu;
  app_menu_generation_ = shell_.app_menubar_generation();
  return {};
}

void GtkObjectHost::realise_window_menu(WindowRecord& record, WindowMenu& menu) {
  auto model = menu.realised->build(entries_for(*menu.menu));
  GtkWidget* bar = gtk_menu_bar_new_from_model(G_MENU_MODEL(model.get()));
  // The column owns the old bar; destroying it also takes it out of the column.
  if (menu.bar != nullptr)
    gtk_widget_destroy(menu.bar);
  menu.bar = bar;
  // The window's content becomes a column: its own bar, then the web view.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(record.window));
  GtkWidget* column = child;
  // True only for the window's first menu. Later calls find the column already in place and just
  // exchange the bar.
  if (child == GTK_WIDGET(record.view)) {
    column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    auto kept = glib::retain(child);  // through its removal from the window
    gtk_container_remove(GTK_CONTAINER(record.window), child);
    gtk_box_pack_end(GTK_BOX(column), child, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(record.window), column);
  }
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  // Position 0 puts the bar above anything else packed from the start. The view is packed from the
  // end and expands, so it takes the height that is left.
  gtk_box_reorder_child(GTK_BOX(column), bar, 0);
  gtk_widget_show_all(column);
}

std::expected<void, std::string> GtkObjectHost::set_window_menu(
    std::string_view label, const std::shared_ptr<objects::MenuEntry>& menu) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return std::unexpected("window `" + std::string(label) + "` not found");
  // The first menu for a label sets up the action group and hides the application's bar; later
  // ones reuse that setup and replace only the menu and its bar.
  auto it = window_menus_.find(label);
  if (it == window_menus_.end()) {
    auto made = std::make_unique<WindowMenu>();
    made->window = record->window;
    // The registered address lies inside the heap object, so it stays valid when the unique_ptr is
    // moved into the map below.
    g_object_add_weak_pointer(G_OBJECT(made->window), reinterpret_cast<gpointer*>(&made->window));
    gtk_widget_insert_action_group(record->window, kWindowMenuPrefix,
                                   G_ACTION_GROUP(made->group.get()));
    made->realised = std::make_unique<RealisedMenu>(G_ACTION_MAP(made->group.get()),
                                                    kWindowMenuPrefix, shell_.application());
    // The window shows its own bar instead of the application's.
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(record->window), FALSE);
    it = window_menus_.emplace(std::string(label), std::move(made)).first;
  }
  // This reference keeps the items alive, without which the weak pointers in their entries would
  // find nothing.
  it->second->menu = menu;
  realise_window_menu(*record, *it->second);
  return {};
}

// The popup keeps no reference to `menu`, so its items act only while something else holds them.
// The new GtkMenu is floating; sinking it gives a reference that can be adopted.
std::unique_ptr<GtkObjectHost::PopupMenu> GtkObjectHost::popup_menu_for(
    const objects::MenuEntry& menu) {
  auto popup = std::make_unique<PopupMenu>();
  auto model = popup->realised->build(entries_for(menu));
  popup->menu = glib::adopt(
      GTK_WIDGET(g_object_ref_sink(gtk_menu_new_from_model(G_MENU_MODEL(model.get())))));
  gtk_widget_insert_action_group(popup->menu.get(), kPopupPrefix,
                                 G_ACTION_GROUP(popup->group.get()));
  return popup;
}

std::expected<void, std::string> GtkObjectHost::popup(
    const std::shared_ptr<objects::MenuEntry>& menu, std::string_view label,
    std::optional<objects::Point> at) {
  WindowRecord* record = shell_.find_window(label);
  if (record == nullptr)
    return std::unexpected("window `" + std::string(label) + "` not found");
  // Null until the window is realised. Both checks come before `popup_` is replaced, so a refused
  // call leaves the previous popup alone.
  GdkWindow* surface = gtk_widget_get_window(record->window);
  if (surface == nullptr)
    return std::unexpected("window `" + std::string(label) + "` is not shown");
  // Showing a menu does not wait for a choice, so the popup must be kept in a member after this
  // method returns. The assignment destroys the previous one.
  popup_ = popup_menu_for(*menu);
  popup_window_ = std::string(label);
  GtkMenu* shown = GTK_MENU(popup_->menu.get());
  gtk_menu_attach_to_widget(shown, GTK_WIDGET(record->view), nullptr);
  if (at) {
    // The position is the page's; the surface is the whole window's.
    int x = 0, y = 0;
    // If the view starts 30 pixels below the window's top edge, the page's (10, 20) becomes (10,
    // 50). Any fraction is cut off first.
    gtk_widget_translate_coordinates(GTK_WIDGET(record->view), record->window,
                                     static_cast<int>(at->x), static_cast<int>(at->y), &x, &y);
    GdkRectangle rect{x, y, 1, 1};
    // With north-west for both anchors, the menu's top left corner lands on the point.
    gtk_menu_popup_at_rect(shown, surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
  } else {
    gtk_menu_popup_at_pointer(shown, nullptr);
  }
  return {};
}

}  // namespace tarnwick::platform::gtk
