// The pages' event and application listeners, and events and channel messages
// on their way into a page: one script call of the page's callback registry
// each.
#include <algorithm>

#include "tarnwick/platform/bridge/page_bridge.h"

namespace tarnwick::platform::bridge {
namespace {

// The leading test makes the script do nothing in a page that has no callback registry. For id 7
// and null the text is "window.__TARNWICK__&&window.__TARNWICK__.runCallback(7,null);".
std::string callback_call(std::uint64_t id, const json::Json& value) {
  return "window.__TARNWICK__&&window.__TARNWICK__.runCallback(" + std::to_string(id) + "," +
         json::dump(value) + ");";
}

}  // namespace

std::uint64_t PageBridge::listen(std::string_view label, std::string event, ListenerTarget target,
                                 std::uint64_t handler) {
  // The map compares string views directly, so a std::string for the label is built only for a
  // window's first listener.
  auto it = listeners_.find(label);
  if (it == listeners_.end())
    it = listeners_.emplace(std::string(label), std::vector<Listener>{}).first;
  // One counter serves all windows and both registries, starting at 1, so an id names a single
  // listener for the whole run.
  const std::uint64_t id = next_listener_id();
  it->second.push_back(Listener{id, std::move(event), std::move(target), handler});
  return id;
}

// Looks only in the list of this window; an id that belongs to another window, or to an
// application listener, changes nothing.
void PageBridge::unlisten(std::string_view label, std::uint64_t id) {
  auto it = listeners_.find(label);
  if (it != listeners_.end())
    std::erase_if(it->second, [&](const Listener& listener) { return listener.id == id; });
}

std::uint64_t PageBridge::add_app_listener(std::string_view label, std::string event,
                                           std::uint64_t handler) {
  auto it = app_listeners_.find(label);
  if (it == app_listeners_.end())
    it = app_listeners_.emplace(std::string(label), std::vector<Listener>{}).first;
  const std::uint64_t id = next_listener_id();
  // Application listeners carry no target, so that field stays empty.
  it->second.push_back(Listener{id, std::move(event), {}, handler});
  return id;
}

void PageBridge::remove_app_listener(std::string_view label, std::string_view event,
                                     std::uint64_t id) {
  auto it = app_listeners_.find(label);
  if (it != app_listeners_.end())
    std::erase_if(it->second, [&](const Listener& listener) {
      return listener.id == id && listener.event == event;
    });
}

// Listeners are appended as they register, so list order is age order. A window without any gives
// an empty vector.
std::vector<std::uint64_t> PageBridge::app_listener_ids(std::string_view label) const {
  std::vector<std::uint64_t> ids;
  if (auto it = app_listeners_.find(label); it != app_listeners_.end())
    for (const auto& listener : it->second)
      ids.push_back(listener.id);
  return ids;
}

void PageBridge::deliver(std::optional<std::string_view> label, std::string_view event,
                         const json::Json& payload) {
  // One id is taken per emission, before any listener is looked at. If two windows listen, both
  // receive the same id, and an emission nobody hears still uses one up. This counter is separate
  // from the listener ids.
  const std::uint64_t id = ++event_ids_;
  auto deliver_to = [&](const std::string& window, const std::vector<Listener>& listeners) {
    // The calls for all matching listeners of a window are gathered into one script, in the order
    // they registered, so the host is asked at most once per window and emission.
    std::string script;
    for (const auto& listener : listeners) {
      if (listener.event != event)
        continue;
      if (label && listener.target.label && *listener.target.label != window)
        continue;
      json::Json record = json::Json::object();
      record["event"] = event;
      record["id"] = id;
      record["payload"] = payload;
      script += callback_call(listener.handler, record) + "\n";
    }
    // Without a matching listener the window's page is not touched at all.
    if (!script.empty())
      host_.run_script(window, script);
  };
  if (label) {
    if (auto it = listeners_.find(*label); it != listeners_.end())
      deliver_to(it->first, it->second);
    return;
  }
  // The loop walks the registry itself, so run_script must not lead to page_gone or to a window's
  // first listen before it returns.
  for (const auto& [window, listeners] : listeners_)
    deliver_to(window, listeners);
}

// The id goes to the page unchecked against the registries here, because a channel's callback is
// not a listener.
void PageBridge::run_callback(std::string_view label, std::uint64_t id, const json::Json& value) {
  host_.run_script(label, callback_call(id, value));
}

// Both registries must be cleared, or events would go on calling callback ids of a page that no
// longer exists. The id counters are not reset, so a new page in the same window gets fresh
// listener ids.
void PageBridge::page_gone(std::string_view label) {
  if (auto it = listeners_.find(label); it != listeners_.end())
    listeners_.erase(it);
  if (auto it = app_listeners_.find(label); it != app_listeners_.end())
    app_listeners_.erase(it);
}

}  // namespace tarnwick::platform::bridge
