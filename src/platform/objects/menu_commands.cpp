// "plugin:menu|…": menus and their items as objects held for the page.
// Arguments and results (rids are resource ids; an item descriptor is
// {rid, id, kind} with kind "Submenu", "MenuItem", "Check", "Icon" or
// "Predefined"):
//   new           {kind, options?}          → {rid, id}
//                 kind "Menu", "Submenu", "MenuItem", "Check", "Icon" or
//                 "Predefined"; options {id?, text?, enabled?, checked?,
//                 accelerator?, icon? (image rid), item? (a predefined item:
//                 "Separator", "Copy", "Quit", …), items? [rid…]}
//   append        {rid, items: [rid…]}       → null
//   prepend       {rid, items: [rid…]}       → null
//   insert        {rid, items: [rid…], position} → null
//   remove        {rid, item: rid}           → null
//   remove_at     {rid, position}            → descriptor, or null past the end
//   items         {rid}                      → [descriptor…]
//   get           {rid, id}                  → descriptor (searched depth first), or null
//   text / set_text           {rid} / {rid, text}
//   is_enabled / set_enabled  {rid} / {rid, enabled}
//   is_checked / set_checked  {rid} / {rid, checked}  (check items)
//   set_accelerator {rid, accelerator: text or null}   (items, check and icon items)
//   set_icon        {rid, icon: image rid or null}     (icon items)
//   create_default  {}                       → {rid, id} of a new menu with the
//                                              shell's default content
//   set_as_app_menu    {rid}                 → null (a menu, as the menu bar)
//   set_as_window_menu {rid, window?}        → null (the calling window by default)
//   popup         {rid, window?, at?: {x, y}} → null (menus and submenus)
//   set_as_help_menu_for_nsapp, set_as_windows_menu_for_nsapp → null: these
//   name menus of another desktop's application object and mean nothing here.
// Setters answer null. Accelerators use the application menu's shortcut
// syntax ("CmdOrCtrl+Shift+N"); one that does not parse is an error here.
#include "detail/args.h"
#include "tarnwick/platform/menu_text/menu_text.h"
#include "tarnwick/platform/objects/shell_objects.h"

namespace tarnwick::platform::objects {
namespace {

using Outcome = std::expected<json::Json, std::string>;
using EntryPtr = std::shared_ptr<MenuEntry>;

json::Json descriptor(ResourceTable& table, const EntryPtr& entry) {
  json::Json out = json::Json::object();
  out["rid"] = table.id_of(entry, entry->owner);
  out["id"] = entry->id;
  out["kind"] = entry_kind_wire_name(entry->kind);
  return out;
}

std::string article(const MenuEntry& entry) {
  std::string_view kind = entry.kind_name();
  bool vowel = std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(kind);
}

std::expected<EntryPtr, std::string> entry_of(ResourceTable& table, ResourceId rid,
                                              std::initializer_list<EntryKind> kinds,
                                              std::string_view expected) {
  TARNWICK_TRY_ASSIGN(auto entry, table.get<MenuEntry>(rid));
  for (EntryKind kind : kinds)
    if (entry->kind == kind)
      return entry;
  return std::unexpected("resource " + std::to_string(rid) + " is " + article(*entry) + ", not " +
                         std::string(expected));
}

constexpr std::initializer_list<EntryKind> kContainers = {EntryKind::menu, EntryKind::submenu};
constexpr std::initializer_list<EntryKind> kTitled = {
    EntryKind::submenu, EntryKind::item, EntryKind::check, EntryKind::icon, EntryKind::predefined};
constexpr std::initializer_list<EntryKind> kSwitchable = {EntryKind::submenu, EntryKind::item,
                                                          EntryKind::check, EntryKind::icon};
constexpr std::initializer_list<EntryKind> kShortcutted = {EntryKind::item, EntryKind::check,
                                                           EntryKind::icon};

std::expected<std::optional<Shortcut>, std::string> accelerator_arg(const detail::Args& in) {
  TARNWICK_TRY_ASSIGN(auto text, in.optional<std::string>("accelerator"));
  if (!text)
    return std::optional<Shortcut>{};
  auto parsed = menu_text::parse_accelerator(*text);
  if (!parsed)
    return std::unexpected("invalid args `accelerator`: `" + *text +
                           "` is not a keyboard shortcut");
  return parsed;
}

std::expected<std::shared_ptr<Image>, std::string> icon_arg(ResourceTable& table,
                                                            const detail::Args& in) {
  TARNWICK_TRY_ASSIGN(auto rid, in.optional<ResourceId>("icon"));
  if (!rid)
    return std::shared_ptr<Image>{};
  return table.get<Image>(*rid);
}

// The items to put into `container`: every rid must be an item or a submenu
// that does not contain the container.
std::expected<std::vector<EntryPtr>, std::string> children_arg(ResourceTable& table,
                                                               const detail::Args& in,
                                                               const MenuEntry& container) {
  TARNWICK_TRY_ASSIGN(auto rids, in.required<std::vector<ResourceId>>("items"));
  std::vector<EntryPtr> children;
  for (ResourceId rid : rids) {
    TARNWICK_TRY_ASSIGN(auto child, entry_of(table, rid, kTitled, "a menu item or submenu"));
    if (child->reaches(container))
      return std::unexpected("resource " + std::to_string(rid) +
                             " cannot go into a menu it contains");
    children.push_back(std::move(child));
  }
  return children;
}

json::Json created(ResourceId rid, const MenuEntry& entry) {
  json::Json out = json::Json::object();
  out["rid"] = rid;
  out["id"] = entry.id;
  return out;
}

// Items of the shell's default menu as menu objects of the page.
EntryPtr entry_from_item(const MenuItem& item, const std::string& owner,
                         const std::function<std::string()>& new_id) {
  std::shared_ptr<MenuEntry> entry;
  if (const auto* command = std::get_if<CommandItem>(&item)) {
    entry = std::make_shared<MenuEntry>(EntryKind::item, command->id);
    entry->text = command->title;
    entry->enabled = command->enabled;
    entry->accelerator = command->shortcut;
  } else {
    entry = std::make_shared<MenuEntry>(EntryKind::predefined, new_id());
    if (const auto* standard = std::get_if<StandardItem>(&item)) {
      entry->standard = standard->kind;
      entry->text = standard->title;
    }
  }
  entry->owner = owner;
  return entry;
}

EntryPtr find_by_id(const MenuEntry& container, std::string_view id) {
  for (const auto& item : container.items)
    if (item->id == id)
      return item;
  for (const auto& item : container.items)
    if (item->is_container())
      if (auto found = find_by_id(*item, id))
        return found;
  return nullptr;
}

}  // namespace

std::optional<std::expected<json::Json, std::string>> ShellObjects::menu_command(
    std::string_view command, const json::Json& args, std::string_view caller) {
  auto opened = detail::open_args(args);
  if (!opened)
    return std::unexpected(opened.error());
  const detail::Args& in = *opened;
  const std::string owner(caller);
  auto new_id = [this] { return "menu-item-" + std::to_string(++generated_ids_); };
  auto changed = [this]() -> Outcome {
    host_.menus_changed();
    return json::Json(nullptr);
  };

  if (command == "new") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(auto kind_name, in.required<std::string>("kind"));
      auto kind = entry_kind_from_wire(kind_name);
      if (!kind)
        return std::unexpected("invalid args `kind`: unknown menu kind `" + kind_name + "`");
      TARNWICK_TRY_ASSIGN(auto options, in.object("options"));
      TARNWICK_TRY_ASSIGN(auto id, options.optional<std::string>("id"));
      auto entry = std::make_shared<MenuEntry>(*kind, id ? *id : new_id());
      entry->owner = owner;
      TARNWICK_TRY_ASSIGN(auto text, options.optional<std::string>("text"));
      entry->text = text.value_or("");
      TARNWICK_TRY_ASSIGN(auto enabled, options.optional<bool>("enabled"));
      entry->enabled = enabled.value_or(true);
      if (*kind == EntryKind::check) {
        TARNWICK_TRY_ASSIGN(auto checked, options.optional<bool>("checked"));
        entry->checked = checked.value_or(false);
      }
      if (*kind == EntryKind::item || *kind == EntryKind::check || *kind == EntryKind::icon) {
        TARNWICK_TRY_ASSIGN(entry->accelerator, accelerator_arg(options));
      }
      if (*kind == EntryKind::icon) {
        TARNWICK_TRY_ASSIGN(entry->icon, icon_arg(table_, options));
      }
      if (*kind == EntryKind::predefined) {
        TARNWICK_TRY_ASSIGN(auto name, options.required<std::string>("item"));
        if (!predefined_from_wire(name, entry->standard))
          return std::unexpected("invalid args `item`: unknown predefined item `" + name + "`");
        if (entry->text.empty() && entry->standard)
          entry->text = default_predefined_text(*entry->standard);
      }
      if (entry->is_container() && options.find("items") != nullptr) {
        TARNWICK_TRY_ASSIGN(entry->items, children_arg(table_, options, *entry));
      }
      return created(table_.add(entry, owner), *entry);
    }();
  }

  if (command == "create_default") {
    auto menu = std::make_shared<MenuEntry>(EntryKind::menu, new_id());
    menu->owner = owner;
    for (const auto& bar_menu : default_menu_bar().menus) {
      auto submenu = std::make_shared<MenuEntry>(EntryKind::submenu, new_id());
      submenu->owner = owner;
      submenu->text = bar_menu.title;
      for (const auto& item : bar_menu.items)
        submenu->items.push_back(entry_from_item(item, owner, new_id));
      menu->items.push_back(std::move(submenu));
    }
    return created(table_.add(menu, owner), *menu);
  }

  if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp")
    return json::Json(nullptr);

  if (command == "append" || command == "prepend" || command == "insert") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
      TARNWICK_TRY_ASSIGN(auto menu, entry_of(table_, rid, kContainers, "a menu or submenu"));
      TARNWICK_TRY_ASSIGN(auto children, children_arg(table_, in, *menu));
      std::size_t at = command == "append" ? menu->items.size() : 0;
      if (command == "insert") {
        TARNWICK_TRY_ASSIGN(auto position, in.required<std::uint64_t>("position"));
        if (position > menu->items.size())
          return std::unexpected("invalid args `position`: " + std::to_string(position) +
                                 " is past the end of a menu of " +
                                 std::to_string(menu->items.size()) + " items");
        at = static_cast<std::size_t>(position);
      }
      menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), children.begin(),
                         children.end());
      return changed();
    }();
  }

  if (command == "remove" || command == "remove_at" || command == "items" || command == "get") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
      TARNWICK_TRY_ASSIGN(auto menu, entry_of(table_, rid, kContainers, "a menu or submenu"));
      if (command == "items") {
        json::Json out = json::Json::array();
        for (const auto& item : menu->items)
          out.push_back(descriptor(table_, item));
        return out;
      }
      if (command == "get") {
        TARNWICK_TRY_ASSIGN(auto id, in.required<std::string>("id"));
        auto found = find_by_id(*menu, id);
        return found ? descriptor(table_, found) : json::Json(nullptr);
      }
      if (command == "remove_at") {
        TARNWICK_TRY_ASSIGN(auto position, in.required<std::uint64_t>("position"));
        if (position >= menu->items.size())
          return json::Json(nullptr);
        auto it = menu->items.begin() + static_cast<std::ptrdiff_t>(position);
        json::Json out = descriptor(table_, *it);
        menu->items.erase(it);
        host_.menus_changed();
        return out;
      }
      TARNWICK_TRY_ASSIGN(ResourceId item_rid, in.rid("item"));
      TARNWICK_TRY_ASSIGN(auto item, entry_of(table_, item_rid, kTitled, "a menu item or submenu"));
      auto it = std::find(menu->items.begin(), menu->items.end(), item);
      if (it == menu->items.end())
        return std::unexpected("the item is not in this menu");
      menu->items.erase(it);
      return changed();
    }();
  }

  if (command == "text" || command == "set_text") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
      TARNWICK_TRY_ASSIGN(auto entry, entry_of(table_, rid, kTitled, "a menu item or submenu"));
      if (command == "text")
        return json::Json(entry->text);
      TARNWICK_TRY_ASSIGN(entry->text, in.required<std::string>("text"));
      return changed();
    }();
  }

  if (command == "is_enabled" || command == "set_enabled") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
      TARNWICK_TRY_ASSIGN(auto entry, entry_of(table_, rid, kSwitchable,
                                               "a menu item or submenu that can be disabled"));
      if (command == "is_enabled")
        return json::Json(entry->enabled);
      TARNWICK_TRY_ASSIGN(entry->enabled, in.required<bool>("enabled"));
      return changed();
    }();
  }

  if (command == "is_checked" || command == "set_checked") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
      TARNWICK_TRY_ASSIGN(auto entry,
                          entry_of(table_, rid, {EntryKind::check}, "a check menu item"));
      if (command == "is_checked")
        return json::Json(entry->checked);
      TARNWICK_TRY_ASSIGN(entry->checked, in.required<bool>("checked"));
      return changed();
    }();
  }

  if (command == "set_accelerator") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
      TARNWICK_TRY_ASSIGN(auto entry,
                          entry_of(table_, rid, kShortcutted, "a menu item that takes a shortcut"));
      TARNWICK_TRY_ASSIGN(entry->accelerator, accelerator_arg(in));
      return changed();
    }();
  }

  if (command == "set_icon") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
      TARNWICK_TRY_ASSIGN(auto entry,
                          entry_of(table_, rid, {EntryKind::icon}, "an icon menu item"));
      TARNWICK_TRY_ASSIGN(entry->icon, icon_arg(table_, in));
      return changed();
    }();
  }

  if (command == "set_as_app_menu" || command == "set_as_window_menu" || command == "popup") {
    return [&]() -> Outcome {
      TARNWICK_TRY_ASSIGN(ResourceId rid, in.rid());
      if (command == "set_as_app_menu") {
        TARNWICK_TRY_ASSIGN(auto menu, entry_of(table_, rid, {EntryKind::menu}, "a menu"));
        TARNWICK_TRY(host_.set_app_menu(menu));
        return json::Json(nullptr);
      }
      TARNWICK_TRY_ASSIGN(auto given_window, in.optional<std::string>("window"));
      std::string window = given_window.value_or(owner);
      if (!host_.has_window(window))
        return std::unexpected("window `" + window + "` not found");
      if (command == "set_as_window_menu") {
        TARNWICK_TRY_ASSIGN(auto menu, entry_of(table_, rid, {EntryKind::menu}, "a menu"));
        TARNWICK_TRY(host_.set_window_menu(window, menu));
        return json::Json(nullptr);
      }
      TARNWICK_TRY_ASSIGN(auto menu, entry_of(table_, rid, kContainers, "a menu or submenu"));
      std::optional<Point> at;
      TARNWICK_TRY_ASSIGN(auto where, in.object("at"));
      if (in.find("at") != nullptr) {
        TARNWICK_TRY_ASSIGN(double x, where.required<double>("x"));
        TARNWICK_TRY_ASSIGN(double y, where.required<double>("y"));
        at = Point{x, y};
      }
      TARNWICK_TRY(host_.popup(menu, window, at));
      return json::Json(nullptr);
    }();
  }
  return std::nullopt;
}

}  // namespace tarnwick::platform::objects
