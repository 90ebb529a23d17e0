// The window shell's application object (private to this folder): windows by
// label, the shared web context, and the WebKit side of the page bridge. Every
// member is touched on the main thread only, except where noted.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "asset_scheme.h"
#include "dialogs.h"
#include "gtk_window_shell.h"
#include "menu_realise.h"
#include "tarnwick/command/managed_state.h"
#include "tarnwick/command/table.h"
#include "tarnwick/platform/bridge/page_bridge.h"
#include "tarnwick/platform/gio/desktop.h"
#include "tarnwick/platform/glib/main_thread.h"
#include "tarnwick/platform/glib/owned.h"
#include "tarnwick/platform/gtk/window_shell.h"
#include "tarnwick/tasks/task_pool.h"

namespace tarnwick::platform::gtk {

class GtkObjectHost;

struct WindowRecord {
  class GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  glib::Object<WebKitUserContentManager> content;
  glib::Object<GtkCssProvider> css;
  bool dark = false;            // the theme of its chrome, set by set_chrome only
  bool page_committed = false;  // a page has been shown in this web view
};

class GtkClipboardReader final : public Clipboard {
 public:
  std::optional<std::string> file_uri_list() override;
};

class GtkShell final : public App, public Windows, public bridge::PageHost {
 public:
  GtkShell(ShellContext context, ShellHandlers handlers, AppDirs dirs);
  ~GtkShell() override;

  std::expected<ShellResult, ShellError> run(int argc, char** argv);

  // App — the folders and `window_labels` from any thread.
  std::optional<std::filesystem::path> data_dir() const override { return dirs_.data; }
  std::optional<std::filesystem::path> cache_dir() const override { return dirs_.cache; }
  std::optional<std::filesystem::path> log_dir() const override { return dirs_.log; }
  std::vector<std::string> window_labels() const override;
  bool emit(std::string_view event, const json::Json& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const json::Json& payload) override;
  void run_on_main(std::function<void()> task) override;
  Windows& windows() override { return *this; }
  // PageHost
  void run_script(std::string_view label, const std::string& script) override;
  void present_window(std::string_view label) override;
  void destroy_window(std::string_view label) override;
  void reply_to_terminate(bool proceed) override;
  std::expected<void, std::string> install_menu(const MenuBar& bar) override;
  Dialogs& dialogs() override { return dialogs_; }
  Desktop& desktop() override { return desktop_; }
  AssetScope& asset_scope() override { return asset_scope_; }
  Clipboard& clipboard() override { return clipboard_; }

  // Windows
  std::expected<void, std::string> create(const config::WindowSettings& settings) override;
  std::expected<void, std::string> set_chrome(std::string_view label, config::Rgba colour,
                                              bool dark) override;
  bool close(std::string_view label) override;
  bool destroy(std::string_view label) override;

  // For the plugins.
  const ShellContext& context() const { return context_; }
  WindowRecord* find_window(std::string_view label);
  // The display that shows window `label`, else the default one.
  GdkDisplay* display_of(std::string_view label);
  const std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>>& records() const {
    return windows_;
  }
  bridge::PageBridge& bridge() { return *bridge_; }
  tasks::TaskPool& pool() { return *pool_; }
  // Ends this run and starts the application again, from the event loop
  // (after the current command has been answered) and through the same
  // terminate request as a quit, so every window saves first.
  void request_restart();
  // The terminate request of the Quit item, the signals and the session end,
  // or of a restart.
  void request_terminate(TerminateCause cause = TerminateCause::quit);
  // Carries out a standard menu item chosen by the user.
  void run_standard_item(StandardKind kind);
  // The realisation of a standard item; nullopt for one without a meaning on
  // this desktop.
  std::optional<RealisedEntry> standard_entry(StandardKind kind, const std::string& title);
  // Shows `menus` as the application's menu bar in place of the current one.
  std::expected<void, std::string> set_app_menubar(const std::vector<RealisedEntry>& menus);
  // Counts the bars set so far, so a bar's owner can tell it was replaced.
  std::uint64_t app_menubar_generation() const { return menubar_generation_; }
  // The objects pages hold (images, menus, tray icons).
  GtkObjectHost& objects() { return *objects_; }
  GtkApplication* application() const { return app_.get(); }
  command::ManagedState& states() { return states_; }

  // Called by GTK and WebKit signal handlers.
  void on_ready(GFile** files, int count);
  void hand_over_files(GFile** files, int count);
  void on_message(WindowRecord& record, JSCValue* message, WebKitScriptMessageReply* reply);
  void on_window_event(WindowRecord& record, WindowEvent::Kind kind, bool* prevent_close);
  void on_window_destroyed(WindowRecord& record);
  void serve_scheme_request(WebKitURISchemeRequest* request);

 private:
  void fatal(const std::string& message);
  void quit_now();
  void finish_tasks();
  void install_default_menu();
  WindowRecord* active_window();
  // The background colour of the window and its web view.
  std::expected<void, std::string> set_background(WindowRecord& record, config::Rgba colour);

  glib::MainThread main_thread_;
  ShellContext context_;
  ShellHandlers handlers_;
  AppDirs dirs_;

  glib::Object<GtkApplication> app_;
  glib::Object<WebKitWebContext> web_context_;
  glib::Object<GdkPixbuf> icon_;  // of every window; null without one
  bool ready_ = false;
  bool restart_ = false;
  bool automation_ = false;  // started with "--automation": a WebDriver may drive it
  std::optional<std::string> fatal_;

  command::ManagedState states_;
  std::unique_ptr<tasks::TaskPool> pool_;
  std::unique_ptr<command::CommandTable> table_;
  std::shared_ptr<bridge::PageBridge> bridge_;

  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
  mutable std::mutex labels_mutex_;
  std::vector<std::string> labels_;
  bool terminate_pending_ = false;
  TerminateCause pending_cause_ = TerminateCause::quit;  // of the pending request
  guint inhibit_cookie_ = 0;
  // The application's menu bar and its actions.
  std::unique_ptr<RealisedMenu> app_menu_;
  // The application's menu bar, set once: GTK 3 windows keep the model they
  // were shown with, so each new bar replaces its items.
  glib::Object<GMenu> app_menubar_;
  std::uint64_t menubar_generation_ = 0;
  std::unique_ptr<GtkObjectHost> objects_;
  GtkWindowShell window_shell_{*this};

  GtkDialogs dialogs_{*this, [this](std::string_view label) -> GtkWindow* {
                        WindowRecord* record = find_window(label);
                        return record != nullptr ? GTK_WINDOW(record->window) : nullptr;
                      }};
  gio::GioDesktop desktop_;
  GtkAssetScope asset_scope_;
  GtkClipboardReader clipboard_;
};

}  // namespace tarnwick::platform::gtk
