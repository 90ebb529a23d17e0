// The page script: the template the front end keeps (frontend/injected/
// bridge.js), embedded like the front end's assets, with this run's key and
// the window's label put in as JSON texts.
#include "tarnwick/assets/frontend_assets.h"
#include "tarnwick/platform/bridge/page_bridge.h"

namespace tarnwick::assets {
// Defined by the generated table of the injected scripts.
const AssetTable& injected_scripts();
}  // namespace tarnwick::assets

namespace tarnwick::platform::bridge {
namespace {

constexpr std::string_view kScriptKey = "/bridge.js";

const std::string& script_template() {
  static const std::string text = [] {
    auto bytes = assets::FrontendAssets(assets::injected_scripts()).get(kScriptKey);
    if (!bytes)
      return std::string();
    return std::string(bytes->begin(), bytes->end());
  }();
  return text;
}

void put(std::string& script, std::string_view marker, std::string_view value) {
  const auto at = script.find(marker);
  if (at != std::string::npos)
    script.replace(at, marker.size(), json::dump(json::Json(std::string(value))));
}

}  // namespace

std::string PageBridge::page_script(std::string_view label) const {
  std::string script = script_template();
  put(script, "@KEY@", invoke_key_);
  put(script, "@LABEL@", label);
  return script;
}

}  // namespace tarnwick::platform::bridge
