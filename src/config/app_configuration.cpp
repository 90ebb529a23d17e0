// The constant configuration record.
#include "tarnwick/config/app_configuration.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "updater_settings.h"

namespace tarnwick::config {
namespace {

// Builds the configuration record and the package details from constants. The two public accessors
// each construct their record on the first call and return the same object from then on. Fields
// not set here keep the defaults of their structs. A package version that does not parse ends the
// process with status 101 instead of yielding a record.
WindowSettings main_window() {
  WindowSettings window;
  window.label = "main";
  window.create = true;
  window.url = "index.html";
  window.title = "Tarnwick";
  window.width = 1100.0;
  window.height = 720.0;
  window.title_bar_style = TitleBarStyle::overlay;
  window.hidden_title = true;
  window.traffic_light_position = Position{14.0, 22.5};
  window.background_color = Rgba{238, 240, 243, 255};
  window.drag_drop_enabled = false;
  return window;
}

// Being noreturn, this lets build_package_details dereference the parsed version right after its
// check.
[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "Tarnwick: %s\n", what.c_str());
  std::exit(101);
}

AppConfiguration build_configuration() {
  AppConfiguration config;
  config.product_name = "Tarnwick";
  // build_package_details parses the same literal, so a version change has to be made in both
  // places.
  config.version = "1.0.4";
  config.identifier = "com.tarnwick.app";
  config.windows.push_back(main_window());
  config.build.frontend_dist = "../dist";
  config.build.dev_url = "http://localhost:1420/";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  json::Json updater = json::Json::object();
  updater["endpoints"] = json::Json::array({build::kUpdaterEndpoint});
  updater["pubkey"] = build::kUpdaterPubkey;
  config.plugin_settings.emplace("updater", std::move(updater));
  return config;
}

PackageDetails build_package_details() {
  auto version = parse_semantic_version("1.0.4");
  if (!version)
    fatal("the package version does not parse: " + version.error());
  return {"Tarnwick", *version, "Tarnwick",
          "Tarnwick \u2014 the platform layer behind the app shell", "tarnwick"};
}

}  // namespace

std::optional<TitleBarStyle> parse_title_bar_style(std::string_view text) {
  std::string lower;
  // Lowers a copy byte by byte, so "Overlay" and "OVERLAY" both match, while surrounding spaces do
  // not. The cast is needed because tolower is undefined for negative char values.
  for (char c : text)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "visible")
    return TitleBarStyle::visible;
  if (lower == "transparent")
    return TitleBarStyle::transparent;
  if (lower == "overlay")
    return TitleBarStyle::overlay;
  return std::nullopt;
}

const AppConfiguration& app_configuration() {
  // A local static is initialised once even when several threads make the first call together.
  static const AppConfiguration config = build_configuration();
  return config;
}

const PackageDetails& package_details() {
  static const PackageDetails details = build_package_details();
  return details;
}

}  // namespace tarnwick::config
