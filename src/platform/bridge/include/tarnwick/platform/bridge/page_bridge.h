// The page bridge: the protocol between the application's pages and the native
// side, free of any window toolkit. Each message a page sends is checked (text,
// JSON, this run's invoke key, the page's origin, for plugin commands the
// granted-command table) and routed to the command table, which binds the
// application's commands and the shell's plugin commands; its one reply goes
// back as the envelope {"ok": true, "value": …} or {"ok": false, "error": …}.
// Events and channel messages go the other way, as script calls into the page.
// The window shell feeds it messages and runs the scripts it hands out; it is
// used on the main thread only, but for post_callback.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/config/command_authority.h"
#include "tarnwick/json/json.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::platform::bridge {

// What the bridge needs of the window shell.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Runs `task` on the main thread (at once when called there). Any thread.
  virtual void run_on_main(std::function<void()> task) = 0;
  // Evaluates `script` in the page of the window `label`; nothing when the
  // window is gone.
  virtual void run_script(std::string_view label, const std::string& script) = 0;
};

// One message from a page.
struct PageMessage {
  std::string window;               // label of the window whose page sent it
  std::string page_url;             // the page's address as the web view reports it
  std::optional<std::string> text;  // nullopt: the message was not text
};

// Hands the reply envelope's text to the page; called once, on the main thread.
using EnvelopeSender = std::function<void(std::string envelope)>;

// One reply: success with its value, or failure with its error.
using Reply = std::function<void(bool ok, json::Json value)>;

// Whom an event listener hears: every emission, or only those sent to one
// window ("emit_to").
struct ListenerTarget {
  std::optional<std::string> label;  // empty: every emission
};

class PageBridge {
 public:
  static constexpr std::string_view state_name = "PageBridge";

  // `invoke_key` is this run's key; every message must carry it.
  PageBridge(PageHost& host, config::CommandAuthority authority, command::CommandTable& commands,
             std::string invoke_key);

  // A key of 32 random bytes in Base64, new for every run.
  static std::string new_invoke_key();

  // The script the window shell injects at document start into the top frame
  // of the pages of window `label`.
  std::string page_script(std::string_view label) const;

  // Checks and routes one message; `send` receives its envelope.
  void handle(PageMessage message, EnvelopeSender send);

  // Event listeners of each window's page.
  std::uint64_t listen(std::string_view label, std::string event, ListenerTarget target,
                       std::uint64_t handler);
  void unlisten(std::string_view label, std::uint64_t id);
  // The application plugin's listeners of each window's page. No
  // application-level event is raised on this platform, so they are only kept
  // and dropped. Removing an unknown id, or the id of another event, removes
  // nothing.
  std::uint64_t add_app_listener(std::string_view label, std::string event, std::uint64_t handler);
  void remove_app_listener(std::string_view label, std::string_view event, std::uint64_t id);
  // The ids of window `label`'s application listeners, oldest first.
  std::vector<std::uint64_t> app_listener_ids(std::string_view label) const;
  // An id for a new listener of any kind, unique in this run.
  std::uint64_t next_listener_id() { return ++listener_ids_; }
  // Sends `event` to the listeners of window `label`, or of every window.
  void deliver(std::optional<std::string_view> label, std::string_view event,
               const json::Json& payload);
  // Runs the page's callback `id` with `value` in window `label` (a channel).
  void run_callback(std::string_view label, std::uint64_t id, const json::Json& value);
  // The same from any thread: the call is made on the main thread.
  void post_callback(std::string label, std::uint64_t id, json::Json value);
  // The page of window `label` is gone (a new page, a crash, a closed window):
  // its listeners go with it.
  void page_gone(std::string_view label);

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    ListenerTarget target;
    std::uint64_t handler;  // the page's callback id
  };
  void route(const PageMessage& message, std::string name, json::Json args, Reply reply);

  PageHost& host_;
  config::CommandAuthority authority_;
  command::CommandTable& commands_;
  std::string invoke_key_;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
  std::map<std::string, std::vector<Listener>, std::less<>> app_listeners_;
  std::uint64_t listener_ids_ = 0;
  std::uint64_t event_ids_ = 0;
};

}  // namespace tarnwick::platform::bridge
