// Vault windows, the navigation guard's rule and the window background: the
// shell's commands "window_open_vault" and "chrome_background", and
// `is_app_url`, which decides which addresses a web view may show.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/command/params.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::shell {

// The name of the scheme that serves the embedded front end, and its host.
inline constexpr std::string_view kAppScheme = "tarnwick";
inline constexpr std::string_view kAppHost = "localhost";
// The development server's port.
inline constexpr std::uint16_t kDevServerPort = 1420;

// A URL as the guard needs it: scheme and host in lower case, the port absent
// when it is the scheme's default.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
};

// True for the application's own addresses: the front-end scheme and "asset"
// (any host, port, path), and http/https on "localhost" or 127.0.0.1 with no
// port or the development server's port.
bool is_app_url(const UrlParts& url);

// Opens one more window on "index.html?vault={vault}", labelled "vault-{n}".
std::expected<void, std::string> window_open_vault(platform::App& app, const std::string& vault);

std::expected<void, std::string> chrome_background(const command::CallingWebViewWindow& window,
                                                   std::uint8_t red, std::uint8_t green,
                                                   std::uint8_t blue, bool dark);

}  // namespace tarnwick::shell
