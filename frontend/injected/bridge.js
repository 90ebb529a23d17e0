// The page bridge, injected by the window shell at document start into the top
// frame of the application's own pages (never bundled with the front end). It
// exposes `window.__TARNWICK__` with the window's label, `invoke` (one message
// to the native handler "tarnwick", carrying this run's invoke key; the reply
// is an envelope {ok, value|error} whose error becomes the promise's
// rejection) and the callback registry through which the shell delivers events
// and channel messages. The shell puts the key and the label, as JSON texts,
// in place of the two markers below.
(function () {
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
    // The native side answers every message with its reply envelope as the
    // text of a refusal (it makes no script value of its own); a refusal
    // whose text is no envelope is the engine's own and is passed on.
    return handler.postMessage(message).then(
      function () {
        throw new Error("the native side answered " + cmd + " without a reply");
      },
      function (failure) {
        var text = failure && failure.message;
        var envelope;
        try {
          envelope = JSON.parse(text);
        } catch (notAnEnvelope) {
          throw failure;
        }
        if (envelope === null || typeof envelope !== "object" || !("ok" in envelope)) throw failure;
        if (envelope.ok) return envelope.value;
        throw envelope.error;
      },
    );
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
