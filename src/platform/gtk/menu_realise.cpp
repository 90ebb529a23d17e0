// Realising menus as GMenu models: one action per chosen entry, stateful for
// check items, accelerators on the application, sections for separators.
#include "menu_realise.h"

#include <algorithm>

namespace tarnwick::platform::gtk {
namespace {

// Turns a tree of entries into a GMenu model plus the actions its items name. build drops the
// previous actions, then append makes one item at a time and fill groups items into sections,
// recursing through submenus; both register actions through add_action. The names gathered there
// are what clear later uses to remove actions and accelerators. Numbers come from one counter
// shared by all menus of the process, starting at 1 and without a lock, so menus must be built on
// one thread.
std::uint64_t next_action_number() {
  static std::uint64_t counter = 0;
  return ++counter;
}

// Heap copy of an entry's callback, owned by the signal connection, so it does not depend on the
// entry living on after build.
struct Activation {
  std::function<void()> run;
};

// With a handler connected, GSimpleAction no longer toggles a boolean state by itself, so a check
// item is flipped here, before its callback runs. A stateless action has no state and skips this
// step.
void on_activate(GSimpleAction* action, GVariant*, gpointer data) {
  if (glib::Variant state{g_action_get_state(G_ACTION(action))})
    g_simple_action_set_state(action, g_variant_new_boolean(!g_variant_get_boolean(state.get())));
  auto* activation = static_cast<Activation*>(data);
  if (activation->run)
    activation->run();
}

void free_activation(gpointer data, GClosure*) {
  delete static_cast<Activation*>(data);
}

}  // namespace

std::shared_ptr<GIcon> shared_icon(GIcon* owned) {
  return glib::adopt(owned);
}

RealisedMenu::RealisedMenu(GActionMap* map, std::string prefix, GtkApplication* app)
    : map_(glib::retain(map)), prefix_(std::move(prefix)), app_(app) {}

RealisedMenu::~RealisedMenu() {
  clear();
}

// Accelerators are stored in the application by action name, apart from the action map, so both
// must be undone. A second call finds no names and does nothing.
void RealisedMenu::clear() {
  for (const auto& name : names_) {
    if (app_ != nullptr) {
      std::string detailed = prefix_ + "." + name;
      // A list holding only the terminator removes the action's accelerators.
      const char* none[] = {nullptr};
      gtk_application_set_accels_for_action(app_, detailed.c_str(), none);
    }
    g_action_map_remove_action(map_.get(), name.c_str());
  }
  names_.clear();
}

// Models built earlier keep their items, but the actions those items name are gone after this
// call, so the new model has to replace them.
glib::Object<GMenu> RealisedMenu::build(const std::vector<RealisedEntry>& entries) {
  clear();
  auto menu = glib::adopt(g_menu_new());
  // A bar holds its menus directly; sections only where separators ask.
  bool separated = std::any_of(entries.begin(), entries.end(), [](const RealisedEntry& entry) {
    return entry.kind == RealisedEntry::Kind::separator;
  });
  if (separated) {
    fill(menu.get(), entries);
  } else {
    for (const auto& entry : entries)
      append(menu.get(), entry);
  }
  return menu;
}

// Returns the name a menu item must use, prefix included, such as "app.item-7"; the map and names_
// hold the bare "item-7".
std::string RealisedMenu::add_action(const RealisedEntry& entry) {
  std::string name = "item-" + std::to_string(next_action_number());
  // This tests whether the optional is set, not its value: an unchecked check item still needs a
  // stateful action.
  auto action =
      glib::adopt(entry.checked ? g_simple_action_new_stateful(
                                      name.c_str(), nullptr, g_variant_new_boolean(*entry.checked))
                                : g_simple_action_new(name.c_str(), nullptr));
  g_simple_action_set_enabled(action.get(), entry.enabled);
  g_signal_connect_data(action.get(), "activate", G_CALLBACK(on_activate),
                        new Activation{entry.activate}, free_activation, GConnectFlags{});
  g_action_map_add_action(map_.get(), G_ACTION(action.get()));
  names_.push_back(name);
  std::string detailed = prefix_ + "." + name;
  // Decides only whether the key triggers the action; append writes the key beside the title in
  // either case.
  if (app_ != nullptr && entry.accelerator && entry.bind_accelerator) {
    const char* accels[] = {entry.accelerator->c_str(), nullptr};
    gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
  }
  return detailed;
}

// Must not be given a separator, which would become an ordinary item: build calls it directly only
// when there are none, and fill handles them itself.
void RealisedMenu::append(GMenu* menu, const RealisedEntry& entry) {
  if (entry.kind == RealisedEntry::Kind::submenu) {
    auto submenu = glib::adopt(g_menu_new());
    fill(submenu.get(), entry.children);
    auto item =
        glib::adopt(g_menu_item_new_submenu(entry.title.c_str(), G_MENU_MODEL(submenu.get())));
    if (!entry.enabled) {
      // A submenu opens only while its submenu action is enabled.
      RealisedEntry gate;
      gate.enabled = false;
      // Sets the optional, so the gate gets the boolean state that a submenu action needs.
      gate.checked = false;
      std::string detailed = add_action(gate);
      g_menu_item_set_attribute(item.get(), "submenu-action", "s", detailed.c_str());
    }
    g_menu_append_item(menu, item.get());
    return;
  }
  std::string detailed = add_action(entry);
  auto item = glib::adopt(g_menu_item_new(entry.title.c_str(), detailed.c_str()));
  if (entry.icon)
    g_menu_item_set_icon(item.get(), entry.icon.get());
  if (entry.accelerator)
    g_menu_item_set_attribute(item.get(), "accel", "s", entry.accelerator->c_str());
  g_menu_append_item(menu, item.get());
}

// Entries A, separator, separator, B give two sections, {A} and {B}.
void RealisedMenu::fill(GMenu* menu, const std::vector<RealisedEntry>& entries) {
  auto section = glib::adopt(g_menu_new());
  auto close_section = [&] {
    // Skipping an empty section keeps leading, trailing or doubled separators from leaving blank
    // groups.
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
    // A fresh menu is needed because the appended section is linked, not copied: further items
    // would still land in it.
    section = glib::adopt(g_menu_new());
  };
  for (const auto& entry : entries) {
    if (entry.kind == RealisedEntry::Kind::separator)
      close_section();
    else
      append(section.get(), entry);
  }
  // The entries after the last separator have not been added yet.
  close_section();
}

}  // namespace tarnwick::platform::gtk
