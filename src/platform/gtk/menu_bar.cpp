// The application's menu bar: a GMenu with one action per item
// ("app.item-{n}"), accelerators on the application, the standard items done
// by the shell (editing commands go to the active web view so the page keeps
// its keys) and the front end's items reported by id.
#include "gtk_shell.h"
#include "tarnwick/menu/accelerator.h"

namespace tarnwick::platform::gtk {
namespace {

struct ItemAction {
  GtkShell* shell;
  std::size_t index;
};

void on_item_activated(GSimpleAction*, GVariant*, gpointer data) {
  auto* item = static_cast<ItemAction*>(data);
  item->shell->on_menu_item(item->index);
}

void free_item_action(gpointer data, GClosure*) {
  delete static_cast<ItemAction*>(data);
}

// Standard items without a meaning on this desktop are left out.
bool shown_here(StandardKind kind) {
  switch (kind) {
    case StandardKind::services:
    case StandardKind::hide:
    case StandardKind::hide_others:
    case StandardKind::show_all:
      return false;
    default:
      return true;
  }
}

std::optional<std::string> standard_accelerator(StandardKind kind) {
  switch (kind) {
    case StandardKind::quit:
      return "<Primary>q";
    case StandardKind::close_window:
      return "<Primary>w";
    case StandardKind::minimize:
      return "<Primary>m";
    default:
      // Editing keys stay with the web view.
      return std::nullopt;
  }
}

}  // namespace

WindowRecord* GtkShell::active_window() {
  GtkWindow* active = gtk_application_get_active_window(app_);
  for (auto& [_, record] : windows_)
    if (GTK_WINDOW(record->window) == active)
      return record.get();
  return nullptr;
}

std::expected<void, std::string> GtkShell::install_menu(const MenuBar& bar) {
  // Remove the previous bar's actions and accelerators.
  for (std::size_t i = 0; i < menu_items_.size(); ++i) {
    std::string name = "item-" + std::to_string(i);
    std::string detailed = "app." + name;
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(app_, detailed.c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(app_), name.c_str());
  }
  menu_items_.clear();

  GMenu* menubar = g_menu_new();
  for (const auto& submenu : bar.menus) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const auto& item : submenu.items) {
      if (std::holds_alternative<Separator>(item)) {
        close_section();
        continue;
      }
      std::string title;
      std::optional<std::string> accel;
      bool enabled = true;
      if (const auto* command = std::get_if<CommandItem>(&item)) {
        title = command->title;
        enabled = command->enabled;
        if (command->shortcut)
          accel = menu::gtk_accelerator(*command->shortcut);
      } else {
        const auto& standard = std::get<StandardItem>(item);
        if (!shown_here(standard.kind))
          continue;
        title = standard.title;
        accel = standard_accelerator(standard.kind);
      }
      std::size_t index = menu_items_.size();
      menu_items_.push_back(item);
      std::string name = "item-" + std::to_string(index);
      GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
      g_simple_action_set_enabled(action, enabled);
      g_signal_connect_data(action, "activate", G_CALLBACK(on_item_activated),
                            new ItemAction{this, index}, free_item_action, GConnectFlags{});
      g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
      g_object_unref(action);
      std::string detailed = "app." + name;
      if (accel) {
        const char* accels[] = {accel->c_str(), nullptr};
        gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
      }
      g_menu_append(section, title.c_str(), detailed.c_str());
    }
    close_section();
    g_object_unref(section);
    g_menu_append_submenu(menubar, submenu.title.c_str(), G_MENU_MODEL(menu));
    g_object_unref(menu);
  }
  gtk_application_set_menubar(app_, G_MENU_MODEL(menubar));
  g_object_unref(menubar);
  return {};
}

void GtkShell::install_default_menu() {
  MenuBar bar;
  bar.menus.push_back(Submenu{"File",
                              {StandardItem{StandardKind::close_window, "Close Window"},
                               Separator{}, StandardItem{StandardKind::quit, "Quit"}}});
  bar.menus.push_back(
      Submenu{"Edit",
              {StandardItem{StandardKind::undo, "Undo"}, StandardItem{StandardKind::redo, "Redo"},
               Separator{}, StandardItem{StandardKind::cut, "Cut"},
               StandardItem{StandardKind::copy, "Copy"}, StandardItem{StandardKind::paste, "Paste"},
               StandardItem{StandardKind::select_all, "Select All"}}});
  bar.menus.push_back(Submenu{"Window",
                              {StandardItem{StandardKind::minimize, "Minimize"},
                               StandardItem{StandardKind::zoom, "Zoom"}}});
  (void)install_menu(bar);
}

void GtkShell::on_menu_item(std::size_t index) {
  if (index >= menu_items_.size())
    return;
  const MenuItem item = menu_items_[index];
  if (const auto* command = std::get_if<CommandItem>(&item)) {
    if (handlers_.menu_event)
      handlers_.menu_event(*this, command->id);
    return;
  }
  const auto& standard = std::get<StandardItem>(item);
  WindowRecord* active = active_window();
  auto edit = [&](const char* command) {
    if (active != nullptr)
      webkit_web_view_execute_editing_command(active->view, command);
  };
  switch (standard.kind) {
    case StandardKind::quit:
      request_terminate();
      break;
    case StandardKind::close_window:
      if (active != nullptr)
        gtk_window_close(GTK_WINDOW(active->window));
      break;
    case StandardKind::minimize:
      if (active != nullptr)
        gtk_window_iconify(GTK_WINDOW(active->window));
      break;
    case StandardKind::zoom:
      if (active != nullptr) {
        GtkWindow* window = GTK_WINDOW(active->window);
        if (gtk_window_is_maximized(window))
          gtk_window_unmaximize(window);
        else
          gtk_window_maximize(window);
      }
      break;
    case StandardKind::undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardKind::redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardKind::cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardKind::copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardKind::paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardKind::select_all:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardKind::about: {
      GtkWindow* parent = active != nullptr ? GTK_WINDOW(active->window) : nullptr;
      gtk_show_about_dialog(parent, "program-name", context_.configuration->product_name.c_str(),
                            "version", context_.configuration->version.c_str(), nullptr);
      break;
    }
    default:
      break;
  }
}

}  // namespace tarnwick::platform::gtk
