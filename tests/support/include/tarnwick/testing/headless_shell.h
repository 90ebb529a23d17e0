// An in-process stand-in for the window shell: the real command table and
// managed state, an application handle without windows on screen, replies and
// events captured for tests and tools.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/command/invocation.h"
#include "tarnwick/command/managed_state.h"
#include "tarnwick/command/table.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/tasks/task_pool.h"
#include "tarnwick/testing/fake_platform.h"

namespace tarnwick::testing {

using json::Json;

struct Reply {
  bool ok = false;
  Json value;
};

struct Event {
  std::string target;  // window label, or "*" for all windows
  std::string name;
  Json payload;
};

// A clipboard that tests fill: the "text/uri-list" text it holds, if any.
class FakeClipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> file_uri_list() override;
  void hold_uri_list(std::optional<std::string> text);

 private:
  std::mutex mutex_;
  std::optional<std::string> uri_list_;
};

// The look last set for a window.
struct FakeChrome {
  config::Rgba background;
  bool dark;
};

class HeadlessApp;

// The window service without a screen: records what it is asked; a test may
// script the next failure of `create` or `set_chrome`.
class HeadlessWindows final : public platform::Windows {
 public:
  explicit HeadlessWindows(HeadlessApp& app) : app_(app) {}
  std::expected<void, std::string> create(const config::WindowSettings& settings) override;
  std::expected<void, std::string> set_chrome(std::string_view label, config::Rgba colour,
                                              bool dark) override;
  bool close(std::string_view label) override;
  bool destroy(std::string_view label) override;

  void fail_next_create(std::string text) { create_failure_ = std::move(text); }
  void fail_next_chrome(std::string text) { chrome_failure_ = std::move(text); }
  // Settings of the windows created through the service, in order.
  const std::vector<config::WindowSettings>& created() const { return created_; }
  std::optional<FakeChrome> chrome(std::string_view label) const;

 private:
  HeadlessApp& app_;
  std::vector<config::WindowSettings> created_;
  std::map<std::string, FakeChrome, std::less<>> chrome_;
  std::optional<std::string> create_failure_, chrome_failure_;
};

class HeadlessApp final : public platform::App {
 public:
  struct Dirs {
    std::optional<std::filesystem::path> data, cache, log;
  };
  explicit HeadlessApp(Dirs dirs);

  std::optional<std::filesystem::path> data_dir() const override { return dirs_.data; }
  std::optional<std::filesystem::path> cache_dir() const override { return dirs_.cache; }
  std::optional<std::filesystem::path> log_dir() const override { return dirs_.log; }
  std::vector<std::string> window_labels() const override;

  bool emit(std::string_view event, const Json& payload) override;
  bool emit_to(std::string_view label, std::string_view event, const Json& payload) override;

  void present_window(std::string_view label) override;
  // The labels of the windows presented so far, in order.
  std::vector<std::string> presented() const;
  // Destroys like the window shell: the window leaves the list.
  void destroy_window(std::string_view label) override;
  void reply_to_terminate(bool proceed) override;
  std::expected<void, std::string> install_menu(const platform::MenuBar& bar) override;
  // The bar most recently installed.
  std::optional<platform::MenuBar> menu() const;

  // The answers given to terminate requests, in order.
  std::vector<bool> terminate_replies() const;
  void run_on_main(std::function<void()> task) override { task(); }
  HeadlessWindows& windows() override { return windows_service_; }

  platform::Dialogs& dialogs() override { return dialogs_; }
  platform::Desktop& desktop() override;
  platform::AssetScope& asset_scope() override { return asset_scope_; }

  // The scriptable fakes behind dialogs(), desktop() and asset_scope().
  FakeDialogs& fake_dialogs() { return dialogs_; }
  FakeDesktop& fake_desktop() { return fake_desktop_; }
  FakeAssetScope& fake_asset_scope() { return asset_scope_; }
  // Serves desktop() with a real implementation instead of the fake.
  void use_desktop(std::unique_ptr<platform::Desktop> desktop);

  platform::Clipboard& clipboard() override { return clipboard_; }
  FakeClipboard& fake_clipboard() { return clipboard_; }

  void open_window(std::string label);
  void close_window(std::string_view label);

  // Called for every event, on the thread that emitted it.
  void on_event(std::function<void(const Event&)> listener);
  std::vector<Event> events() const;

 private:
  Dirs dirs_;
  mutable std::mutex mutex_;
  std::vector<std::string> windows_;
  std::vector<Event> events_;
  std::vector<bool> terminate_replies_;
  std::vector<std::string> presented_;
  std::optional<platform::MenuBar> menu_;
  std::function<void(const Event&)> listener_;
  FakeDialogs dialogs_;
  FakeDesktop fake_desktop_;
  std::unique_ptr<platform::Desktop> desktop_;
  FakeAssetScope asset_scope_;
  FakeClipboard clipboard_;
  HeadlessWindows windows_service_{*this};
};

// A reply that may still be on its way.
class PendingReply {
 public:
  // Waits for the reply; nullopt after `timeout`.
  std::optional<Reply> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool arrived() const;

 private:
  friend class HeadlessShell;
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Reply> reply;
  };
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

class HeadlessShell {
 public:
  // A data or cache folder left empty is replaced by one inside a scratch
  // folder of the shell's own, removed when the shell ends.
  struct Options {
    HeadlessApp::Dirs dirs;
    std::size_t workers = 2;
  };
  // Folders from the XDG environment, as the application takes them.
  static Options options_from_environment();

  // Registers the managed state and binds every command, as start-up does.
  // Fails with start-up's fatal text.
  static std::expected<std::unique_ptr<HeadlessShell>, std::string> start(Options options);

  ~HeadlessShell();

  // Dispatches like the window shell: nullopt reply means not found (the
  // shell's rejection "command {} not found"). Waits for asynchronous replies.
  Reply invoke(std::string_view name, Json args = Json::object(), std::string window = "main");
  // Dispatches and returns at once.
  PendingReply send(std::string_view name, command::Payload payload, std::string window = "main");

  HeadlessApp& app() { return app_; }
  command::ManagedState& states() { return states_; }
  command::CommandTable& table() { return *table_; }

 private:
  explicit HeadlessShell(Options options);
  static Options with_scratch_folders(Options options, std::filesystem::path& scratch);

  std::filesystem::path scratch_;
  HeadlessApp app_;
  command::ManagedState states_;
  std::unique_ptr<tasks::TaskPool> pool_;
  std::unique_ptr<command::CommandTable> table_;
};

// The shell's rejection of a name the table does not know.
std::string not_found_text(std::string_view command);

}  // namespace tarnwick::testing
