// The window shell's records in JSON.
#include "tarnwick/platform/plugins/window_shell.h"

namespace tarnwick::platform::plugins {

// Writes a size, a position and a webview reference as JSON objects, each built afresh from the
// value's own fields.
json::Json PixelSize::to_json() const {
  json::Json out = json::Json::object();
  out["width"] = width;
  out["height"] = height;
  return out;
}

json::Json PixelPosition::to_json() const {
  json::Json out = json::Json::object();
  out["x"] = x;
  out["y"] = y;
  return out;
}

json::Json WebviewRef::to_json() const {
  json::Json out = json::Json::object();
  // One label fills both keys, so the two can't differ.
  out["windowLabel"] = label;
  out["label"] = label;
  return out;
}

}  // namespace tarnwick::platform::plugins
