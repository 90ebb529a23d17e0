// The application's menu bar: the front end's bar realised as a GMenu on the
// application (actions "app.item-{n}", accelerators on the application), the
// standard items done by the shell (editing commands go to the active web
// view so the page keeps its keys) and the front end's items reported by id.
#include "gtk_shell.h"
#include "menu_realise.h"
#include "tarnwick/platform/menu_text/menu_text.h"
#include "tarnwick/platform/objects/menu.h"

namespace tarnwick::platform::gtk {
namespace {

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
  const auto shortcut = menu_text::standard_shortcut(kind);
  return shortcut ? std::optional(menu_text::gtk_accelerator(*shortcut)) : std::nullopt;
}

}  // namespace

WindowRecord* GtkShell::active_window() {
  GtkWindow* active = gtk_application_get_active_window(app_.get());
  for (auto& [_, record] : windows_)
    if (GTK_WINDOW(record->window) == active)
      return record.get();
  return nullptr;
}

std::optional<RealisedEntry> GtkShell::standard_entry(StandardKind kind, const std::string& title) {
  if (!shown_here(kind))
    return std::nullopt;
  RealisedEntry entry;
  entry.title = title;
  entry.accelerator = standard_accelerator(kind);
  entry.activate = [this, kind] { run_standard_item(kind); };
  return entry;
}

std::expected<void, std::string> GtkShell::set_app_menubar(
    const std::vector<RealisedEntry>& menus) {
  if (!app_menu_)
    app_menu_ = std::make_unique<RealisedMenu>(G_ACTION_MAP(app_.get()), "app", app_.get());
  auto menubar = app_menu_->build(menus);
  if (!app_menubar_) {
    app_menubar_ = glib::adopt(g_menu_new());
    gtk_application_set_menubar(app_.get(), G_MENU_MODEL(app_menubar_.get()));
  }
  g_menu_remove_all(app_menubar_.get());
  GMenuModel* built = G_MENU_MODEL(menubar.get());
  for (gint i = 0; i < g_menu_model_get_n_items(built); ++i) {
    auto item = glib::adopt(g_menu_item_new_from_model(built, i));
    g_menu_append_item(app_menubar_.get(), item.get());
  }
  ++menubar_generation_;
  return {};
}

std::expected<void, std::string> GtkShell::install_menu(const MenuBar& bar) {
  std::vector<RealisedEntry> menus;
  for (const auto& submenu : bar.menus) {
    RealisedEntry menu;
    menu.kind = RealisedEntry::Kind::submenu;
    menu.title = submenu.title;
    for (const auto& item : submenu.items) {
      if (std::holds_alternative<Separator>(item)) {
        menu.children.push_back(RealisedEntry{.kind = RealisedEntry::Kind::separator});
      } else if (const auto* command = std::get_if<CommandItem>(&item)) {
        RealisedEntry entry;
        entry.title = command->title;
        entry.enabled = command->enabled;
        // The page answers its commands' keys itself, before the menu would:
        // a disabled command's key, an editor chord inside the editor and
        // Backspace in a text field stay the page's. The menu shows them.
        if (command->shortcut)
          entry.accelerator = menu_text::gtk_accelerator(*command->shortcut);
        entry.bind_accelerator = false;
        // The window focused last is the one the person chose in.
        entry.activate = [this, id = command->id] {
          if (!handlers_.menu_event)
            return;
          const WindowRecord* active = active_window();
          handlers_.menu_event(
              *this, active ? std::optional<std::string_view>(active->label) : std::nullopt, id);
        };
        menu.children.push_back(std::move(entry));
      } else {
        const auto& standard = std::get<StandardItem>(item);
        if (auto entry = standard_entry(standard.kind, standard.title))
          menu.children.push_back(std::move(*entry));
      }
    }
    menus.push_back(std::move(menu));
  }
  return set_app_menubar(menus);
}

void GtkShell::install_default_menu() {
  (void)install_menu(objects::default_menu_bar());
}

void GtkShell::run_standard_item(StandardKind kind) {
  WindowRecord* active = active_window();
  auto edit = [&](const char* command) {
    if (active != nullptr)
      webkit_web_view_execute_editing_command(active->view, command);
  };
  switch (kind) {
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
