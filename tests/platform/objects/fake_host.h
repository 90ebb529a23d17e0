// A scripted stand-in for the window shell under the object commands: it
// records what it was asked to show and which events it sent.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tarnwick/command/table.h"
#include "tarnwick/platform/objects/shell_objects.h"
#include "tarnwick/testing/headless_shell.h"

namespace tarnwick::platform::objects::testing {

class FakeHost final : public ObjectHost {
 public:
  struct Event {
    std::string label, event;
    json::Json payload;
  };
  struct Popup {
    std::shared_ptr<MenuEntry> menu;
    std::string label;
    std::optional<Point> at;
  };

  bool may_read_file(const std::filesystem::path& path) override { return readable.contains(path); }
  std::expected<void, std::string> set_app_menu(const std::shared_ptr<MenuEntry>& menu) override {
    app_menu = menu;
    return {};
  }
  std::expected<void, std::string> set_window_menu(
      std::string_view label, const std::shared_ptr<MenuEntry>& menu) override {
    window_menus.emplace_back(std::string(label), menu);
    return {};
  }
  std::expected<void, std::string> popup(const std::shared_ptr<MenuEntry>& menu,
                                         std::string_view label, std::optional<Point> at) override {
    popups.push_back({menu, std::string(label), at});
    return {};
  }
  void menus_changed() override { ++menu_changes; }
  std::expected<void, std::string> show_tray(const std::shared_ptr<TrayIcon>& tray) override {
    if (refuse_trays)
      return std::unexpected(std::string("no status area"));
    shown_trays.push_back(tray);
    return {};
  }
  void remove_tray(const TrayIcon& tray) override { removed_trays.push_back(tray.id); }
  bool has_window(std::string_view label) override { return windows.contains(std::string(label)); }
  void emit_to(std::string_view label, std::string_view event, const json::Json& payload) override {
    events.push_back({std::string(label), std::string(event), payload});
  }

  std::set<std::filesystem::path> readable;
  std::set<std::string> windows{"main", "vault-1"};
  bool refuse_trays = false;
  std::shared_ptr<MenuEntry> app_menu;
  std::vector<std::pair<std::string, std::shared_ptr<MenuEntry>>> window_menus;
  std::vector<Popup> popups;
  int menu_changes = 0;
  std::vector<std::shared_ptr<TrayIcon>> shown_trays;
  std::vector<std::string> removed_trays;
  std::vector<Event> events;
};

// The object commands through a command table over a fake host, called
// with JSON text as "plugin|command".
class Objects {
 public:
  Objects();
  // The command's answer, or its failure's text; "(not handled)" when no
  // command has that name.
  std::expected<json::Json, std::string> call(std::string_view name, std::string_view args,
                                              std::string_view caller = "main");
  // The rid of a successful call's {rid, id} or plain rid answer.
  ResourceId rid(std::string_view name, std::string_view args, std::string_view caller = "main");

  FakeHost host;
  ShellObjects objects;

 private:
  command::ManagedState states_;
  tarnwick::testing::HeadlessApp app_{{}};
  tasks::TaskPool pool_{1, 1};
  command::CommandTable table_{states_, app_, pool_};
};

}  // namespace tarnwick::platform::objects::testing
