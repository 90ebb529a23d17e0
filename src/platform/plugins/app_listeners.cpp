// The application plugin's per-window listener registry and its two commands.
#include "tarnwick/platform/plugins/app_listeners.h"

#include <algorithm>

#include "tarnwick/json/read.h"

namespace tarnwick::platform::plugins {
namespace {

// Adds and removes event listeners on behalf of a page, reading the arguments from a JSON map.
// Both commands fetch their arguments one at a time through required(), which names the command
// and key in its errors, and touch the registry only once all have been read. The id returned on
// registering is what the page sends back, with the event name, to remove the listener.
template <class T>
std::expected<T, std::string> required(const json::Json& args, std::string_view command,
                                       std::string_view key) {
  auto reader = json::ObjectReader::open(args, "a map");
  if (!reader)
    return std::unexpected("invalid args for command `" + std::string(command) +
                           "`: " + reader.error());
  auto value = reader->required<T>(key);
  if (!value)
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" +
                           std::string(command) + "`: " + value.error());
  return value;
}

}  // namespace

// Both id and event must match: the right id under another event name removes nothing. The result
// tells whether at least one listener went.
bool AppListeners::remove(const std::string& event, std::uint64_t id) {
  return std::erase_if(listeners_, [&](const AppListener& listener) {
           return listener.id == id && listener.event == event;
         }) > 0;
}

// The caller supplies the id; nothing here checks that it is unused.
std::expected<json::Json, std::string> register_app_listener(AppListeners& listeners,
                                                             const json::Json& args,
                                                             std::uint64_t id) {
  auto event = required<std::string>(args, "register_listener", "event");
  if (!event)
    return std::unexpected(event.error());
  auto handler = required<std::uint64_t>(args, "register_listener", "handler");
  if (!handler)
    return std::unexpected(handler.error());
  listeners.add({id, std::move(*event), *handler});
  return json::Json(id);
}

std::expected<json::Json, std::string> remove_app_listener(AppListeners& listeners,
                                                           const json::Json& args) {
  auto event = required<std::string>(args, "remove_listener", "event");
  if (!event)
    return std::unexpected(event.error());
  auto id = required<std::uint64_t>(args, "remove_listener", "id");
  if (!id)
    return std::unexpected(id.error());
  // The result is dropped, so removing a listener that does not exist still answers null, and
  // repeating a removal does no harm.
  listeners.remove(*event, *id);
  return json::Json(nullptr);
}

}  // namespace tarnwick::platform::plugins
