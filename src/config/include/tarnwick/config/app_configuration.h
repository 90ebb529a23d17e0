// The application's configuration record: constant data built into the
// executable (identity, the window "main", security and build settings,
// plugin settings, package details, the default window icon). Nothing here is
// read from a file at run time.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::config {

struct Rgba {
  std::uint8_t red, green, blue, alpha;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Position {
  double x, y;
};

enum class TitleBarStyle { visible, transparent, overlay };

// The settings of one window; the window "main" is the template of every
// vault window, which changes only the label and the address.
struct WindowSettings {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 800.0;
  double height = 600.0;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool hidden_title = false;
  std::optional<Position> traffic_light_position;
  std::optional<Rgba> background_color;
  bool drag_drop_enabled = true;

  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true, focusable = true, visible = true, decorations = true, shadow = true;
  bool allow_link_preview = true, general_autofill_enabled = true;
  bool center = false, fullscreen = false, transparent = false, maximized = false;
  bool always_on_bottom = false, always_on_top = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false, accept_first_mouse = false;
  bool incognito = false, zoom_hotkeys_enabled = false, browser_extensions_enabled = false;
  bool use_https_scheme = false, javascript_disabled = false;
  bool disable_input_accessory_view = false;
};

// "overlay" in any letter case, and the other two styles likewise.
std::optional<TitleBarStyle> parse_title_bar_style(std::string_view text);

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  // Equal when every part is, build metadata included.
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
  // Semantic-version precedence: a pre-release is lower than its release,
  // pre-release identifiers compare one by one (numbers numerically and below
  // words, a shorter list lower), build metadata is ignored.
  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
};

// "MAJOR.MINOR.PATCH" with optional "-pre" and "+build", no leading zeros;
// pre-release and build identifiers of [0-9A-Za-z-], numeric pre-release
// identifiers without leading zeros.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  // The asset protocol starts with an empty scope; single files are admitted
  // at run time.
  std::vector<std::string> asset_scope_allow;
  std::vector<std::string> asset_scope_deny;
};

struct BuildSettings {
  std::string frontend_dist;  // relative to the native project
  std::string dev_url;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  BuildSettings build;
  std::vector<std::string> bundle_icons;
  // Plugin name → its settings; only "updater" has any.
  std::map<std::string, json::Json> plugin_settings;
};

struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The record, built once on first use from constants.
const AppConfiguration& app_configuration();
const PackageDetails& package_details();

inline constexpr int kIconSize = 32;
// 32 × 32 RGBA pixels, rows from the top, fully opaque.
std::span<const std::uint8_t, kIconSize * kIconSize * 4> default_window_icon();

}  // namespace tarnwick::config
