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
#include <array>
#include <span>

#include "detail/args.h"
#include "detail/commands.h"
#include "tarnwick/command/table.h"
#include "tarnwick/platform/menu_text/menu_text.h"
#include "tarnwick/platform/objects/shell_objects.h"

namespace tarnwick::platform::objects::detail {
namespace {

using command::CallingWindow;
using EntryPtr = std::shared_ptr<MenuEntry>;

template <class T>
using Answer = std::expected<T, std::string>;
using Done = std::expected<void, std::string>;

// Asking for a descriptor can change the table: if the page has closed the entry's rid while a
// menu still holds the entry, id_of holds it again under a new rid. It is held for the window that
// made the entry, not for the window that is asking, so it is freed together with its maker's
// page.
MenuItemRef descriptor(ResourceTable& table, const EntryPtr& entry) {
  return MenuItemRef{table.id_of(entry, entry->owner), entry->id, entry->kind};
}

// Chooses the article by the first letter of the kind name: "icon menu item" gives "an icon menu
// item", "check menu item" gives "a check menu item". front() needs a name that is not empty,
// which each return of MenuEntry::kind_name provides.
std::string article(const MenuEntry& entry) {
  std::string_view kind = entry.kind_name();
  bool vowel = std::string_view("aeiou").find(kind.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(kind);
}

using Kinds = std::span<const EntryKind>;

// Checks in two steps: the table refuses ids that are not held and resources that are no menu
// entries, such as images, then the list of kinds narrows the rest. With kChecks and a plain item
// under rid 7 the error reads "resource 7 is a menu item, not a check menu item". The entry
// returned is shared with the table and with the menus holding it, so a change made through it
// shows everywhere.
Answer<EntryPtr> entry_of(ResourceTable& table, ResourceId rid, Kinds kinds,
                          std::string_view expected) {
  TARNWICK_TRY_ASSIGN(auto entry, table.get<MenuEntry>(rid));
  for (EntryKind kind : kinds)
    if (entry->kind == kind)
      return entry;
  return std::unexpected("resource " + std::to_string(rid) + " is " + article(*entry) + ", not " +
                         std::string(expected));
}

// These arrays must outlive the commands, since Kinds is a span that only points at them and the
// property handlers keep such spans after registration.
constexpr std::array kContainers{EntryKind::menu, EntryKind::submenu};
constexpr std::array kMenus{EntryKind::menu};
// Also the list of what may be put into a menu: EntryKind::menu is left out, so a top-level menu
// can never become a child.
constexpr std::array kTitled{EntryKind::submenu, EntryKind::item, EntryKind::check, EntryKind::icon,
                             EntryKind::predefined};
// Like kTitled but without predefined items, whose enabled state therefore cannot be read or set
// through the property commands.
constexpr std::array kSwitchable{EntryKind::submenu, EntryKind::item, EntryKind::check,
                                 EntryKind::icon};
constexpr std::array kChecks{EntryKind::check};
constexpr std::array kShortcutted{EntryKind::item, EntryKind::check, EntryKind::icon};
constexpr std::array kIcons{EntryKind::icon};

constexpr std::string_view kTitledName = "a menu item or submenu";
constexpr std::string_view kContainerName = "a menu or submenu";

// No text is a success with an empty shortcut, which is how set_accelerator clears one. Text that
// is given must parse; an empty string is handed to the parser like any other.
Answer<std::optional<Shortcut>> accelerator_of(const std::optional<std::string>& text) {
  if (!text)
    return std::optional<Shortcut>{};
  auto parsed = menu_text::parse_accelerator(*text);
  if (!parsed)
    return std::unexpected("invalid args `accelerator`: `" + *text +
                           "` is not a keyboard shortcut");
  return parsed;
}

// No rid is a success with a null image, which leaves an icon item without its icon. Otherwise the
// entry shares the image with the table, so closing the image's rid later does not take the icon
// away.
Answer<std::shared_ptr<Image>> icon_of(ResourceTable& table, std::optional<ResourceId> rid) {
  if (!rid)
    return std::shared_ptr<Image>{};
  return table.get<Image>(*rid);
}

// The items to put into `container`: every rid must be an item or a submenu
// that does not contain the container.
Answer<std::vector<EntryPtr>> children_of(ResourceTable& table, const std::vector<ResourceId>& rids,
                                          const MenuEntry& container) {
  // Collected apart from the container, so one bad rid fails the whole call before anything is put
  // in. The order of the rids is kept and duplicates are allowed: [5, 5] gives the same entry
  // twice.
  std::vector<EntryPtr> children;
  for (ResourceId rid : rids) {
    TARNWICK_TRY_ASSIGN(auto child, entry_of(table, rid, kTitled, kTitledName));
    // Keeps the menus free of cycles, on which the recursion in reaches and find_by_id depends. If
    // submenu S holds submenu T, putting S into T is refused because S reaches T; putting S into
    // itself is refused too, since an entry reaches itself.
    if (child->reaches(container))
      return std::unexpected("resource " + std::to_string(rid) +
                             " cannot go into a menu it contains");
    children.push_back(std::move(child));
  }
  return children;
}

// "kind" of "new": one of the kinds' wire names.
struct KindArg {
  Answer<EntryKind> take(const command::CallContext& context) const {
    TARNWICK_TRY_ASSIGN(
        auto name, (command::detail::read_required<std::string, ObjectTexts>(context, "kind")));
    // The match is exact and case-sensitive: "MenuItem" is a kind, "menuitem" is an error.
    auto kind = entry_kind_from_wire(name);
    if (!kind)
      return std::unexpected("invalid args `kind`: unknown menu kind `" + name + "`");
    return *kind;
  }
  command::ParamInfo info() const {
    return {command::ParamInfo::Sort::json, "kind", "MenuKind", false};
  }
};

// ---- making menus ----

// The options of a new entry, read in the order of their checks.
Done read_options(ShellObjects& objects, const Args& options, MenuEntry& entry) {
  // Only the options that fit the kind are read, so "checked" on a plain item is ignored whatever
  // its value. The entry is filled in step by step and may be half set when an error is returned;
  // menu_new then drops it without ever holding it.
  TARNWICK_TRY_ASSIGN(auto text, options.optional<std::string>("text"));
  entry.text = text.value_or("");
  TARNWICK_TRY_ASSIGN(auto enabled, options.optional<bool>("enabled"));
  entry.enabled = enabled.value_or(true);
  const EntryKind kind = entry.kind;
  if (kind == EntryKind::check) {
    TARNWICK_TRY_ASSIGN(auto checked, options.optional<bool>("checked"));
    entry.checked = checked.value_or(false);
  }
  if (kind == EntryKind::item || kind == EntryKind::check || kind == EntryKind::icon) {
    TARNWICK_TRY_ASSIGN(auto accelerator, options.optional<std::string>("accelerator"));
    TARNWICK_TRY_ASSIGN(entry.accelerator, accelerator_of(accelerator));
  }
  if (kind == EntryKind::icon) {
    TARNWICK_TRY_ASSIGN(auto icon, options.optional<ResourceId>("icon"));
    TARNWICK_TRY_ASSIGN(entry.icon, icon_of(objects.table(), icon));
  }
  // "item" is required here, even for a separator, because nothing else says which predefined item
  // is meant.
  if (kind == EntryKind::predefined) {
    TARNWICK_TRY_ASSIGN(auto name, options.required<std::string>("item"));
    if (!predefined_from_wire(name, entry.standard))
      return std::unexpected("invalid args `item`: unknown predefined item `" + name + "`");
    // An empty text counts as none given, so "SelectAll" without a text gets "Select All". A
    // separator has no standard kind and keeps its text as it is.
    if (entry.text.empty() && entry.standard)
      entry.text = default_predefined_text(*entry.standard);
  }
  // Looked up first because "items" may be absent, while a present one must be a proper list of
  // rids. The cycle test in children_of cannot fail here, since the new entry is not yet in any
  // menu.
  if (entry.is_container() && options.find("items") != nullptr) {
    TARNWICK_TRY_ASSIGN(auto rids, options.required<std::vector<ResourceId>>("items"));
    TARNWICK_TRY_ASSIGN(entry.items, children_of(objects.table(), rids, entry));
  }
  return {};
}

Answer<HeldObject> menu_new(const CallingWindow& window, ShellObjects& objects, EntryKind kind,
                            const LaterMembers& options_arg) {
  TARNWICK_TRY_ASSIGN(auto given, options_arg.read());
  const Args options = given.value_or(Args::none());
  TARNWICK_TRY_ASSIGN(auto id, options.optional<std::string>("id"));
  // An id is generated only when the page gives none, and an empty string counts as given. A
  // generated number stays used up even if the options then turn out to be invalid.
  auto entry = std::make_shared<MenuEntry>(kind, id ? *id : objects.new_menu_item_id());
  entry->owner = window.label;
  TARNWICK_TRY(read_options(objects, options, *entry));
  // Held only after all options were accepted, so a failed "new" leaves no entry in the table that
  // the page has no rid for.
  return HeldObject{objects.table().add(entry, window.label), entry->id};
}

// Items of the shell's default menu as menu objects of the page.
EntryPtr entry_from_item(ShellObjects& objects, const MenuItem& item, const std::string& owner) {
  // A command item becomes a plain item that keeps its id, title, state and shortcut. Everything
  // else becomes a predefined item: a standard item brings its kind and title, and the remaining
  // case leaves `standard` empty, which is what is_separator tests for.
  std::shared_ptr<MenuEntry> entry;
  if (const auto* command = std::get_if<CommandItem>(&item)) {
    entry = std::make_shared<MenuEntry>(EntryKind::item, command->id);
    entry->text = command->title;
    entry->enabled = command->enabled;
    entry->accelerator = command->shortcut;
  } else {
    entry = std::make_shared<MenuEntry>(EntryKind::predefined, objects.new_menu_item_id());
    if (const auto* standard = std::get_if<StandardItem>(&item)) {
      entry->standard = standard->kind;
      entry->text = standard->title;
    }
  }
  entry->owner = owner;
  return entry;
}

// Only the top menu gets a rid here. The submenus and items are kept alive by their parents and
// enter the table when items, get or remove_at first describes them. Each of them takes a
// generated id in the order it is made: with a fresh counter the menu is "menu-item-1", File
// "menu-item-2", its Close Window, separator and Quit 3 to 5, and Edit "menu-item-6".
Answer<HeldObject> create_default(const CallingWindow& window, ShellObjects& objects) {
  auto menu = std::make_shared<MenuEntry>(EntryKind::menu, objects.new_menu_item_id());
  menu->owner = window.label;
  // The loop binds to a member of the returned bar, which keeps the whole temporary alive until
  // the loop ends.
  for (const auto& bar_menu : default_menu_bar().menus) {
    auto submenu = std::make_shared<MenuEntry>(EntryKind::submenu, objects.new_menu_item_id());
    submenu->owner = window.label;
    submenu->text = bar_menu.title;
    for (const auto& item : bar_menu.items)
      submenu->items.push_back(entry_from_item(objects, item, window.label));
    menu->items.push_back(std::move(submenu));
  }
  return HeldObject{objects.table().add(menu, window.label), menu->id};
}

// ---- composing menus ----

Done changed(ShellObjects& objects) {
  // Called after the change is made, since the host rebuilds shown menus from the entries' current
  // state. Commands that fail return earlier and cause no rebuild.
  objects.host().menus_changed();
  return {};
}

// The common part of append, prepend and insert. `at_end` matters only without a position; a given
// position replaces the place it chose. All arguments are checked before the menu is touched, so
// an error leaves it unchanged, and the rid is checked first, so its error wins over one in the
// items. An empty list inserts nothing but still reports a change.
Done put_items(ShellObjects& objects, ResourceId rid,
               const Later<std::vector<ResourceId>>& items_arg,
               std::optional<Later<std::uint64_t>> position_arg, bool at_end) {
  TARNWICK_TRY_ASSIGN(auto menu, entry_of(objects.table(), rid, kContainers, kContainerName));
  TARNWICK_TRY_ASSIGN(auto rids, items_arg.read());
  TARNWICK_TRY_ASSIGN(auto children, children_of(objects.table(), rids, *menu));
  std::size_t at = at_end ? menu->items.size() : 0;
  if (position_arg) {
    TARNWICK_TRY_ASSIGN(auto position, position_arg->read());
    // The position counts the items before the insertion, and the end itself is allowed: in a menu
    // of 3 items, 3 appends and 4 is an error. The comparison is made in 64 bits, before the cast,
    // so a huge value cannot wrap into range where size_t is narrower.
    if (position > menu->items.size())
      return std::unexpected("invalid args `position`: " + std::to_string(position) +
                             " is past the end of a menu of " + std::to_string(menu->items.size()) +
                             " items");
    at = static_cast<std::size_t>(position);
  }
  // The new items go in as one block in the order given: [4, 5] put at the front of [1, 2] gives
  // [4, 5, 1, 2].
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), children.begin(),
                     children.end());
  return changed(objects);
}

Done append(ShellObjects& objects, ResourceId rid, const Later<std::vector<ResourceId>>& items) {
  return put_items(objects, rid, items, std::nullopt, true);
}

Done prepend(ShellObjects& objects, ResourceId rid, const Later<std::vector<ResourceId>>& items) {
  // With neither a position nor `at_end`, put_items inserts at 0.
  return put_items(objects, rid, items, std::nullopt, false);
}

Done insert(ShellObjects& objects, ResourceId rid, const Later<std::vector<ResourceId>>& items,
            const Later<std::uint64_t>& position) {
  return put_items(objects, rid, items, position, false);
}

Done remove(ShellObjects& objects, ResourceId rid, const Later<ResourceId>& item_arg) {
  TARNWICK_TRY_ASSIGN(auto menu, entry_of(objects.table(), rid, kContainers, kContainerName));
  TARNWICK_TRY_ASSIGN(ResourceId item_rid, item_arg.read());
  TARNWICK_TRY_ASSIGN(auto item, entry_of(objects.table(), item_rid, kTitled, kTitledName));
  // Compares the pointers, so it finds this very entry and not another one with the same id. Only
  // direct children are searched, and only the first occurrence goes when the entry is in the menu
  // twice.
  auto it = std::find(menu->items.begin(), menu->items.end(), item);
  if (it == menu->items.end())
    return std::unexpected(std::string("the item is not in this menu"));
  // Only the menu lets go of the item; its rid stays open, so the page can put it in somewhere
  // else.
  menu->items.erase(it);
  return changed(objects);
}

Answer<std::optional<MenuItemRef>> remove_at(ShellObjects& objects, ResourceId rid,
                                             const Later<std::uint64_t>& position_arg) {
  TARNWICK_TRY_ASSIGN(auto menu, entry_of(objects.table(), rid, kContainers, kContainerName));
  TARNWICK_TRY_ASSIGN(auto position, position_arg.read());
  // Unlike insert, a position past the last item is an answer of null and not an error, and no
  // change is reported. In a menu of 3 items the last one that can be removed is at 2.
  if (position >= menu->items.size())
    return std::optional<MenuItemRef>{};
  auto it = menu->items.begin() + static_cast<std::ptrdiff_t>(position);
  // Taken before the erase, which invalidates the iterator and may drop the last reference to the
  // entry. id_of also makes sure the removed entry is held in the table, so the page can still use
  // the rid it gets back.
  MenuItemRef out = descriptor(objects.table(), *it);
  menu->items.erase(it);
  objects.host().menus_changed();
  return out;
}

// Lists direct children only, in menu order; a submenu appears as one descriptor. An entry that is
// in the menu twice appears twice with the same rid.
Answer<std::vector<MenuItemRef>> items(ShellObjects& objects, ResourceId rid) {
  TARNWICK_TRY_ASSIGN(auto menu, entry_of(objects.table(), rid, kContainers, kContainerName));
  std::vector<MenuItemRef> out;
  for (const auto& item : menu->items)
    out.push_back(descriptor(objects.table(), item));
  return out;
}

// Looks through all direct children before going into any submenu, so a match on the nearer level
// wins even when an earlier submenu holds the same id deeper down. Among the submenus the first
// one with a match wins, searched to its full depth. The container's own id is not compared.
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

// Searched depth first.
Answer<std::optional<MenuItemRef>> get(ShellObjects& objects, ResourceId rid,
                                       const Later<std::string>& id_arg) {
  TARNWICK_TRY_ASSIGN(auto menu, entry_of(objects.table(), rid, kContainers, kContainerName));
  TARNWICK_TRY_ASSIGN(auto id, id_arg.read());
  auto found = find_by_id(*menu, id);
  // An id that is not found is answered with null; only a bad rid or a bad argument is an error.
  if (!found)
    return std::optional<MenuItemRef>{};
  return descriptor(objects.table(), found);
}

// ---- item properties ----

// A property's reader and setter over the entries of `kinds`.
template <class T, auto Member>
struct Property {
  Kinds kinds;
  std::string_view expected;

  auto reader() const {
    // Captures a copy of the whole Property, because the Property objects are locals of
    // register_menu_commands while the handlers stay in the command table. The copied span and
    // string view still point at the constants above and at string literals.
    return [*this](ShellObjects& objects, ResourceId rid) -> Answer<T> {
      TARNWICK_TRY_ASSIGN(auto entry, entry_of(objects.table(), rid, kinds, expected));
      return (*entry).*Member;
    };
  }
  auto setter() const {
    return [*this](ShellObjects& objects, ResourceId rid, const Later<T>& value) -> Done {
      // The entry is checked before the value is read, so a wrong rid or kind is reported ahead of
      // a bad value. The change is made on the shared entry and thus applies in every menu that
      // holds it.
      TARNWICK_TRY_ASSIGN(auto entry, entry_of(objects.table(), rid, kinds, expected));
      TARNWICK_TRY_ASSIGN((*entry).*Member, value.read());
      return changed(objects);
    };
  }
};

Done set_accelerator(ShellObjects& objects, ResourceId rid,
                     const LaterOptional<std::string>& accelerator_arg) {
  TARNWICK_TRY_ASSIGN(auto entry, entry_of(objects.table(), rid, kShortcutted,
                                           "a menu item that takes a shortcut"));
  TARNWICK_TRY_ASSIGN(auto text, accelerator_arg.read());
  // Null clears the shortcut. Text that does not parse returns an error before the host is told of
  // any change.
  TARNWICK_TRY_ASSIGN(entry->accelerator, accelerator_of(text));
  return changed(objects);
}

Done set_icon(ShellObjects& objects, ResourceId rid, const LaterOptional<ResourceId>& icon_arg) {
  TARNWICK_TRY_ASSIGN(auto entry, entry_of(objects.table(), rid, kIcons, "an icon menu item"));
  TARNWICK_TRY_ASSIGN(auto icon, icon_arg.read());
  // Null removes the icon. A rid must name an image; any other resource is refused by the table
  // with an error naming both kinds.
  TARNWICK_TRY_ASSIGN(entry->icon, icon_of(objects.table(), icon));
  return changed(objects);
}

// ---- showing menus ----

Done set_as_app_menu(ShellObjects& objects, ResourceId rid) {
  // Accepts only EntryKind::menu; a submenu can be popped up but cannot be the menu bar. The host
  // receives the shared entry, not a copy, and later edits are announced to it through
  // menus_changed.
  TARNWICK_TRY_ASSIGN(auto menu, entry_of(objects.table(), rid, kMenus, "a menu"));
  return objects.host().set_app_menu(menu);
}

// The window "window" names, else the calling window; it must be open.
Answer<std::string> shown_in(ShellObjects& objects, const CallingWindow& caller,
                             const std::optional<std::string>& given) {
  // The open-window test applies to the calling window as well, not just to one the page names.
  std::string window = given.value_or(caller.label);
  if (!objects.host().has_window(window))
    return std::unexpected("window `" + window + "` not found");
  return window;
}

Done set_as_window_menu(const CallingWindow& caller, ShellObjects& objects, ResourceId rid,
                        const std::optional<std::string>& given_window) {
  // Checked before the menu, so when both are wrong the page hears about the window.
  TARNWICK_TRY_ASSIGN(auto window, shown_in(objects, caller, given_window));
  TARNWICK_TRY_ASSIGN(auto menu, entry_of(objects.table(), rid, kMenus, "a menu"));
  return objects.host().set_window_menu(window, menu);
}

Done popup(const CallingWindow& caller, ShellObjects& objects, ResourceId rid,
           const std::optional<std::string>& given_window, const LaterMembers& at_arg) {
  TARNWICK_TRY_ASSIGN(auto window, shown_in(objects, caller, given_window));
  TARNWICK_TRY_ASSIGN(auto menu, entry_of(objects.table(), rid, kContainers, kContainerName));
  // Stays empty when the page gives no point, which tells the host to use the pointer's position.
  std::optional<Point> at;
  TARNWICK_TRY_ASSIGN(auto where, at_arg.read());
  if (where) {
    // A point needs both coordinates: {x: 10} without y is an error and does not fall back to the
    // pointer.
    TARNWICK_TRY_ASSIGN(double x, where->required<double>("x"));
    TARNWICK_TRY_ASSIGN(double y, where->required<double>("y"));
    at = Point{x, y};
  }
  return objects.host().popup(menu, window, at);
}

}  // namespace

// After the name and the handler, the argument descriptions follow the order of the handler's
// parameters: for menu_new the calling window, the shell objects, the kind and the options.
// Reordering a handler's parameters means reordering its row here. ArgsObject has no parameter of
// its own in the handlers it is listed with.
void register_menu_commands(command::CommandTable& table) {
  using command::CallingWindowHandle;
  const command::State<ShellObjects> objects{"objects"};
  const LaterArg<std::vector<ResourceId>> items_arg{"items"};
  const LaterArg<std::uint64_t> position{"position"};
  const OptionalArg<std::string> window{"window"};

  table.add_sync("plugin:menu|new", menu_new, CallingWindowHandle{}, objects, KindArg{},
                 MembersArg{"options", "MenuOptions"});
  table.add_sync("plugin:menu|create_default", create_default, CallingWindowHandle{}, objects,
                 ArgsObject{});
  table.add_sync("plugin:menu|append", append, objects, kRid, items_arg);
  table.add_sync("plugin:menu|prepend", prepend, objects, kRid, items_arg);
  table.add_sync("plugin:menu|insert", insert, objects, kRid, items_arg, position);
  table.add_sync("plugin:menu|remove", remove, objects, kRid, LaterArg<ResourceId>{"item"});
  table.add_sync("plugin:menu|remove_at", remove_at, objects, kRid, position);
  table.add_sync("plugin:menu|items", items, objects, kRid);
  table.add_sync("plugin:menu|get", get, objects, kRid, LaterArg<std::string>{"id"});

  // Each Property serves a pair of commands, so the getter and the setter accept the same kinds
  // and give the same error for others. Text covers predefined items too, the enabled state does
  // not, and the checked state is for check items alone.
  const Property<std::string, &MenuEntry::text> text{kTitled, kTitledName};
  const Property<bool, &MenuEntry::enabled> enabled{kSwitchable,
                                                    "a menu item or submenu that can be disabled"};
  const Property<bool, &MenuEntry::checked> checked{kChecks, "a check menu item"};
  table.add_sync("plugin:menu|text", text.reader(), objects, kRid);
  table.add_sync("plugin:menu|set_text", text.setter(), objects, kRid,
                 LaterArg<std::string>{"text"});
  table.add_sync("plugin:menu|is_enabled", enabled.reader(), objects, kRid);
  table.add_sync("plugin:menu|set_enabled", enabled.setter(), objects, kRid,
                 LaterArg<bool>{"enabled"});
  table.add_sync("plugin:menu|is_checked", checked.reader(), objects, kRid);
  table.add_sync("plugin:menu|set_checked", checked.setter(), objects, kRid,
                 LaterArg<bool>{"checked"});
  // Not a Property, because its text has to be parsed and null is a valid value that clears the
  // shortcut.
  table.add_sync("plugin:menu|set_accelerator", set_accelerator, objects, kRid,
                 LaterOptionalArg<std::string>{"accelerator"});
  table.add_sync("plugin:menu|set_icon", set_icon, objects, kRid,
                 LaterOptionalArg<ResourceId>{"icon"});

  table.add_sync("plugin:menu|set_as_app_menu", set_as_app_menu, objects, kRid);
  table.add_sync("plugin:menu|set_as_window_menu", set_as_window_menu, CallingWindowHandle{},
                 objects, kRid, window);
  table.add_sync("plugin:menu|popup", popup, CallingWindowHandle{}, objects, kRid, window,
                 MembersArg{"at", "MenuPoint"});
  // These name menus of another desktop's application object and mean nothing
  // here.
  const auto nothing = [](ShellObjects&) -> Done { return {}; };
  table.add_sync("plugin:menu|set_as_help_menu_for_nsapp", nothing, objects, ArgsObject{});
  table.add_sync("plugin:menu|set_as_windows_menu_for_nsapp", nothing, objects, ArgsObject{});
}

}  // namespace tarnwick::platform::objects::detail
