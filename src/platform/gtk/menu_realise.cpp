// Realising menus as GMenu models: one action per chosen entry, stateful for
// check items, accelerators on the application, sections for separators.
#include "menu_realise.h"

#include <algorithm>

namespace tarnwick::platform::gtk {
namespace {

std::uint64_t next_action_number() {
  static std::uint64_t counter = 0;
  return ++counter;
}

struct Activation {
  std::function<void()> run;
};

void on_activate(GSimpleAction* action, GVariant*, gpointer data) {
  if (GVariant* state = g_action_get_state(G_ACTION(action))) {
    g_simple_action_set_state(action, g_variant_new_boolean(!g_variant_get_boolean(state)));
    g_variant_unref(state);
  }
  auto* activation = static_cast<Activation*>(data);
  if (activation->run)
    activation->run();
}

void free_activation(gpointer data, GClosure*) {
  delete static_cast<Activation*>(data);
}

}  // namespace

std::shared_ptr<GIcon> shared_icon(GIcon* owned) {
  return std::shared_ptr<GIcon>(owned, [](GIcon* icon) {
    if (icon != nullptr)
      g_object_unref(icon);
  });
}

RealisedMenu::RealisedMenu(GActionMap* map, std::string prefix, GtkApplication* app)
    : map_(G_ACTION_MAP(g_object_ref(map))), prefix_(std::move(prefix)), app_(app) {}

RealisedMenu::~RealisedMenu() {
  clear();
  g_object_unref(map_);
}

void RealisedMenu::clear() {
  for (const auto& name : names_) {
    if (app_ != nullptr) {
      std::string detailed = prefix_ + "." + name;
      const char* none[] = {nullptr};
      gtk_application_set_accels_for_action(app_, detailed.c_str(), none);
    }
    g_action_map_remove_action(map_, name.c_str());
  }
  names_.clear();
}

GMenu* RealisedMenu::build(const std::vector<RealisedEntry>& entries) {
  clear();
  GMenu* menu = g_menu_new();
  // A bar holds its menus directly; sections only where separators ask.
  bool separated = std::any_of(entries.begin(), entries.end(), [](const RealisedEntry& entry) {
    return entry.kind == RealisedEntry::Kind::separator;
  });
  if (separated) {
    fill(menu, entries);
  } else {
    for (const auto& entry : entries)
      append(menu, entry);
  }
  return menu;
}

std::string RealisedMenu::add_action(const RealisedEntry& entry) {
  std::string name = "item-" + std::to_string(next_action_number());
  GSimpleAction* action = entry.checked
                              ? g_simple_action_new_stateful(name.c_str(), nullptr,
                                                             g_variant_new_boolean(*entry.checked))
                              : g_simple_action_new(name.c_str(), nullptr);
  g_simple_action_set_enabled(action, entry.enabled);
  g_signal_connect_data(action, "activate", G_CALLBACK(on_activate), new Activation{entry.activate},
                        free_activation, GConnectFlags{});
  g_action_map_add_action(map_, G_ACTION(action));
  g_object_unref(action);
  names_.push_back(name);
  std::string detailed = prefix_ + "." + name;
  if (app_ != nullptr && entry.accelerator) {
    const char* accels[] = {entry.accelerator->c_str(), nullptr};
    gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
  }
  return detailed;
}

void RealisedMenu::append(GMenu* menu, const RealisedEntry& entry) {
  if (entry.kind == RealisedEntry::Kind::submenu) {
    GMenu* submenu = g_menu_new();
    fill(submenu, entry.children);
    GMenuItem* item = g_menu_item_new_submenu(entry.title.c_str(), G_MENU_MODEL(submenu));
    if (!entry.enabled) {
      // A submenu opens only while its submenu action is enabled.
      RealisedEntry gate;
      gate.enabled = false;
      gate.checked = false;
      std::string detailed = add_action(gate);
      g_menu_item_set_attribute(item, "submenu-action", "s", detailed.c_str());
    }
    g_menu_append_item(menu, item);
    g_object_unref(item);
    g_object_unref(submenu);
    return;
  }
  std::string detailed = add_action(entry);
  GMenuItem* item = g_menu_item_new(entry.title.c_str(), detailed.c_str());
  if (entry.icon)
    g_menu_item_set_icon(item, entry.icon.get());
  if (entry.accelerator)
    g_menu_item_set_attribute(item, "accel", "s", entry.accelerator->c_str());
  g_menu_append_item(menu, item);
  g_object_unref(item);
}

void RealisedMenu::fill(GMenu* menu, const std::vector<RealisedEntry>& entries) {
  GMenu* section = g_menu_new();
  auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    section = g_menu_new();
  };
  for (const auto& entry : entries) {
    if (entry.kind == RealisedEntry::Kind::separator)
      close_section();
    else
      append(section, entry);
  }
  close_section();
  g_object_unref(section);
}

}  // namespace tarnwick::platform::gtk
