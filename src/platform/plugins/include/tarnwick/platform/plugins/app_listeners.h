// The application plugin's listeners: a page subscribes a callback to an
// application-level event by name and gets the listener's id back, as with
// the event plugin; it removes the listener by id. Each window keeps its own
// registry, emptied when its page goes and dropped with the window.
//
// "register_listener" {event, handler} → the listener id
// "remove_listener" {event, id} → null (an unknown id removes nothing)
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::platform::plugins {

struct AppListener {
  std::uint64_t id;
  std::string event;
  std::uint64_t handler;  // the page's callback id
};

class AppListeners {
 public:
  void add(AppListener listener) { listeners_.push_back(std::move(listener)); }
  // Removes the listener `id` of `event`; false when there is none.
  bool remove(const std::string& event, std::uint64_t id);
  void clear() { listeners_.clear(); }
  const std::vector<AppListener>& all() const { return listeners_; }

 private:
  std::vector<AppListener> listeners_;
};

// The two commands; `id` is the id the new listener gets.
std::expected<json::Json, std::string> register_app_listener(AppListeners& listeners,
                                                             const json::Json& args,
                                                             std::uint64_t id);
std::expected<json::Json, std::string> remove_app_listener(AppListeners& listeners,
                                                           const json::Json& args);

}  // namespace tarnwick::platform::plugins
