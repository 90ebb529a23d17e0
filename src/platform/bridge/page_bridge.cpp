// Messages from pages: the checks in their order, routing to the command
// table, and the reply envelope.
#include "tarnwick/platform/bridge/page_bridge.h"

#include <glib.h>

#include <array>
#include <memory>
#include <random>

#include "tarnwick/command/table.h"
#include "tarnwick/json/base64.h"
#include "tarnwick/platform/bridge/page_url.h"

namespace tarnwick::platform::bridge {
namespace {

constexpr const char* kLogDomain = "Tarnwick";

// Writes exactly one of the two members: envelope(true, 3) holds "ok": true and "value": 3, while
// a failure carries its value under "error" instead.
std::string envelope(bool ok, json::Json value) {
  json::Json out = json::Json::object();
  out["ok"] = ok;
  out[ok ? "value" : "error"] = std::move(value);
  return json::dump(out);
}

}  // namespace

PageBridge::PageBridge(PageHost& host, config::CommandAuthority authority,
                       command::CommandTable& commands, std::string invoke_key)
    : host_(host),
      authority_(std::move(authority)),
      commands_(commands),
      invoke_key_(std::move(invoke_key)) {}

std::string PageBridge::new_invoke_key() {
  std::array<std::uint8_t, 32> bytes{};
  std::random_device device;
  // Each draw from the device fills one byte and only its low eight bits are kept, so a key takes
  // 32 draws.
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>(device());
  return json::base64_encode(bytes);
}

// Every early return below has answered first, so the page is not left waiting. Past the last
// check the reply belongs to route.
void PageBridge::handle(PageMessage message, EnvelopeSender send) {
  Reply reply = [send = std::move(send)](bool ok, json::Json value) {
    send(envelope(ok, std::move(value)));
  };
  if (!message.text) {
    reply(false, json::Json("the page bridge sent a message that is not text"));
    return;
  }
  auto parsed = json::parse_strict(*message.text);
  // The order of these tests matters: the value must be known to be an object before "cmd" is
  // looked up, and "cmd" must exist before its type is read.
  if (!parsed || !parsed->is_object() || !parsed->contains("cmd") ||
      !(*parsed)["cmd"].is_string()) {
    reply(false, json::Json("the page bridge sent a malformed message"));
    return;
  }
  std::string name = (*parsed)["cmd"].get<std::string>();
  // Logged before the origin and key checks, so refused calls show up in the debug log too.
  g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "command %s from %s", name.c_str(), message.window.c_str());
  // Only the application's own pages, with this run's key, may call anything.
  auto key = parsed->find("key");
  // The type is tested before the text is read, so a key that is a number or null simply fails the
  // comparison.
  const bool key_ok =
      key != parsed->end() && key->is_string() && key->get<std::string>() == invoke_key_;
  // A wrong page and a wrong key get the same text, which is also the one route gives for a plugin
  // command that is not granted.
  if (!is_app_page(message.page_url) || !key_ok) {
    reply(false, json::Json(config::CommandAuthority::not_allowed_text(name)));
    return;
  }
  json::Json args = parsed->contains("args") ? (*parsed)["args"] : json::Json::object();
  route(message, std::move(name), std::move(args), std::move(reply));
}

// Only names starting with "plugin:" are checked against the authority; application commands go
// straight to the table. The grant is tested before the lookup, so a command that is neither
// granted nor served is reported as not allowed.
void PageBridge::route(const PageMessage& message, std::string name, json::Json args, Reply reply) {
  if (name.starts_with("plugin:")) {
    auto plugin = config::split_plugin_command(name);
    if (!plugin || authority_.resolve(name, message.window, config::Context::local).empty()) {
      reply(false, json::Json(config::CommandAuthority::not_allowed_text(name)));
      return;
    }
    // Granted but not served on this desktop.
    if (commands_.find(name) == nullptr) {
      reply(false, json::Json(config::CommandAuthority::not_found_text(plugin->command)));
      return;
    }
  }

  // Replies of asynchronous commands arrive on pool threads: hop to the main
  // thread, where the page may be answered.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  // The reply is shared because two paths may need it: this handle, which is moved into the
  // invocation, and the failure branch after dispatch.
  command::ReplyHandle handle([this, shared_reply](bool ok, json::Json value) {
    host_.run_on_main([shared_reply, ok, value = std::move(value)]() mutable {
      (*shared_reply)(ok, std::move(value));
    });
  });
  // When the table does not take the name, the reply is made directly, without a hop, since
  // messages are handled on the main thread. The name is copied into the invocation because the
  // error text still needs it.
  if (!commands_.dispatch(
          command::Invocation{name, std::move(args), message.window, std::move(handle)}))
    (*shared_reply)(false, json::Json("command " + name + " not found"));
}

// Label and value are taken by value and moved into the task, because it may run after the calling
// thread has moved on. The bridge must outlive the tasks it posts.
void PageBridge::post_callback(std::string label, std::uint64_t id, json::Json value) {
  host_.run_on_main([this, label = std::move(label), id, value = std::move(value)] {
    run_callback(label, id, value);
  });
}

}  // namespace tarnwick::platform::bridge
