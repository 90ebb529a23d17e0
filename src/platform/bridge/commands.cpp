// The event plugin and the application plugin's listeners: their arguments,
// read in the wording the pages know, and the bridge's listener registries.
#include "tarnwick/platform/bridge/commands.h"

#include "tarnwick/command/table.h"
#include "tarnwick/json/read.h"
#include "tarnwick/platform/bridge/page_bridge.h"

namespace tarnwick::platform::bridge {
namespace {

using command::CallContext;
using command::ParamInfo;
using json::Json;

// The member `key` of a JSON object; nullptr when absent or not an object.
const Json* member_of(const Json& object, std::string_view key) {
  // A value that is not an object makes the open fail, and that ends as nullptr just like an
  // absent key, so callers need only one test.
  auto reader = json::ObjectReader::open(object, "a map");
  return reader ? reader->find(key) : nullptr;
}

// "target" of "listen": absent, no object, or of the kind "Any" (or none),
// every emission is heard; any other kind needs the label of the window
// whose emissions are heard.
struct ListenTargetArg {
  // Lenient about a missing target, strict about an incomplete one. {"kind": "Window", "label":
  // "main"} gives the label "main", {"kind": "Any", "label": "main"} ignores the label, and
  // {"kind": "Window"} alone is an error.
  std::expected<ListenerTarget, std::string> take(const CallContext& context) const {
    auto found = command::detail::member<command::ApplicationTexts>(context, "target");
    // A failed read is handled like an absent target: the listener is registered without a label
    // and the call does not fail.
    if (!found || *found == nullptr || !(*found)->is_object())
      return ListenerTarget{};
    const Json* kind = member_of(**found, "kind");
    // A kind that is present but not a string does not count as "Any"; it falls through and needs
    // a label.
    if (kind == nullptr || (kind->is_string() && kind->get<std::string>() == "Any"))
      return ListenerTarget{};
    const Json* label = member_of(**found, "label");
    if (label == nullptr || !label->is_string())
      return std::unexpected("invalid args `target`: expected a label");
    return ListenerTarget{label->get<std::string>()};
  }
  ParamInfo info() const { return {ParamInfo::Sort::json, "target", "ListenTarget", true}; }
};

// "target" of "emit_to": a window label, or an object with one.
struct EmitTargetArg {
  // Accepts "main" as well as {"label": "main"}; a "kind" in the object is not looked at. Unlike
  // in ListenTargetArg, an absent target is an error, since an emission to one window needs its
  // label.
  std::expected<std::string, std::string> take(const CallContext& context) const {
    auto found = command::detail::member<command::ApplicationTexts>(context, "target");
    const Json* target = found ? *found : nullptr;
    // After this step `target` is the label itself or nullptr, so the one check below covers both
    // forms.
    if (target != nullptr && target->is_object())
      target = member_of(*target, "label");
    if (target == nullptr || !target->is_string())
      return std::unexpected("invalid args `target`: expected a window label");
    return target->get<std::string>();
  }
  ParamInfo info() const { return {ParamInfo::Sort::json, "target", "EmitTarget", false}; }
};

using Answer = std::expected<std::uint64_t, std::string>;
using Done = std::expected<void, std::string>;

// The listener is filed under the label of the calling window, which comes from the call and not
// from the page's arguments. The id returned is the one the page must hand back as "eventId" to
// unlisten. The bridge takes target and handler in the opposite order to this function.
Answer listen(const command::CallingWindow& window, PageBridge& bridge, std::string event,
              std::uint64_t handler, ListenerTarget target) {
  return bridge.listen(window.label, std::move(event), std::move(target), handler);
}

// Only the calling window's own listeners are searched, so a page cannot drop those of another
// window. An unknown id still answers success.
Done unlisten(const command::CallingWindow& window, PageBridge& bridge, std::uint64_t id) {
  bridge.unlisten(window.label, id);
  return {};
}

// An absent payload is sent as JSON null, so a value is always passed on to the application.
Done emit(platform::App& app, const std::string& event, const std::optional<Json>& payload) {
  app.emit(event, payload.value_or(Json(nullptr)));
  return {};
}

Done emit_to(platform::App& app, const std::string& event, const std::optional<Json>& payload,
             const std::string& label) {
  app.emit_to(label, event, payload.value_or(Json(nullptr)));  // no such window: nobody listens
  return {};
}

// Uses the same id counter as listen but a separate registry, so an id from here cannot be removed
// with unlisten.
Answer register_listener(const command::CallingWindow& window, PageBridge& bridge,
                         std::string event, std::uint64_t handler) {
  return bridge.add_app_listener(window.label, std::move(event), handler);
}

// Answers success whether or not a listener matched, so removing the same one twice is harmless to
// the page.
Done remove_listener(const command::CallingWindow& window, PageBridge& bridge,
                     const std::string& event, std::uint64_t id) {
  bridge.remove_app_listener(window.label, event, id);
  return {};
}

}  // namespace

// The binders after each function stand in the order of its parameters, and each one supplies one
// argument. Reordering a function's parameters therefore means reordering its line here too.
void register_bridge_commands(command::CommandTable& table) {
  using command::Arg;
  using command::CallingWindowHandle;
  using command::ExpectArg;
  using command::LooseArg;
  using command::PluginTexts;
  // These three binders are shared by the event plugin's commands below, which keeps their
  // argument names and error wording the same.
  const command::State<PageBridge> bridge{"bridge"};
  const ExpectArg<std::string> event{"event", "a string"};
  const LooseArg<Json> payload{"payload"};

  table.add_sync("plugin:event|listen", listen, CallingWindowHandle{}, bridge, event,
                 ExpectArg<std::uint64_t>{"handler", "a callback id"}, ListenTargetArg{});
  table.add_sync("plugin:event|unlisten", unlisten, CallingWindowHandle{}, bridge,
                 ExpectArg<std::uint64_t>{"eventId", "an unsigned integer"});
  table.add_sync("plugin:event|emit", emit, command::AppHandle{}, event, payload);
  // The target is bound last because emit_to takes the label as its last parameter.
  table.add_sync("plugin:event|emit_to", emit_to, command::AppHandle{}, event, payload,
                 EmitTargetArg{});
  // The application plugin's arguments are read with PluginTexts and not with the shared `event`
  // binder, so their error wording is chosen separately from the event plugin's.
  table.add_sync("plugin:app|register_listener", register_listener, CallingWindowHandle{}, bridge,
                 Arg<std::string, PluginTexts>{"event"},
                 Arg<std::uint64_t, PluginTexts>{"handler"});
  // The listener's id is called "id" here but "eventId" in the event plugin's unlisten; the pages
  // rely on both names.
  table.add_sync("plugin:app|remove_listener", remove_listener, CallingWindowHandle{}, bridge,
                 Arg<std::string, PluginTexts>{"event"}, Arg<std::uint64_t, PluginTexts>{"id"});
}

}  // namespace tarnwick::platform::bridge
