// The page bridge: a script injected at document start into the top frame of
// the application's own pages. It exposes `window.__TARNWICK__` with the
// window's label, `invoke` (one message to the native handler "tarnwick",
// carrying this run's invoke key; the reply is an envelope {ok, value|error}
// whose error becomes the promise's rejection) and the callback registry
// through which the shell delivers events.
#include "gtk_shell.h"

#include "tarnwick/json/json.h"

namespace tarnwick::platform::gtk {

std::string bridge_script(std::string_view invoke_key, std::string_view label) {
  std::string script = R"JS((function () {
  "use strict";
  if (location.protocol !== "tarnwick:" || location.host !== "localhost") return;
  if (window.__TARNWICK__) return;
  var key = @KEY@;
  var label = @LABEL@;
  var handler = window.webkit.messageHandlers.tarnwick;
  var callbacks = new Map();
  var nextCallback = 1;
  function transformCallback(callback, once) {
    var id = nextCallback++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, value) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(value);
  }
  function invoke(cmd, args, options) {
    var message = JSON.stringify({
      cmd: String(cmd),
      args: args === undefined || args === null ? {} : args,
      headers: (options && options.headers) || {},
      key: key,
    });
    return handler.postMessage(message).then(function (text) {
      var envelope = JSON.parse(text);
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    });
  }
  Object.defineProperty(window, "__TARNWICK__", {
    value: Object.freeze({
      label: label,
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
    }),
    writable: false,
    configurable: false,
  });
})();
)JS";
  auto replace = [&](std::string_view marker, const std::string& value) {
    auto at = script.find(marker);
    script.replace(at, marker.size(), value);
  };
  replace("@KEY@", json::dump(json::Json(std::string(invoke_key))));
  replace("@LABEL@", json::dump(json::Json(std::string(label))));
  return script;
}

}  // namespace tarnwick::platform::gtk
