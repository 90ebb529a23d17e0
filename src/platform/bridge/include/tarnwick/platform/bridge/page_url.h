// Which addresses belong to the application: the pages a web view may show
// (the navigation guard) and the pages that may use the bridge (its origin
// check). Addresses are parsed as the web view reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform::bridge {

// The name of the scheme that serves the embedded front end, and its host.
inline constexpr std::string_view kAppScheme = "tarnwick";
inline constexpr std::string_view kAppHost = "localhost";
// The development server's port.
inline constexpr std::uint16_t kDevServerPort = 1420;

// A URL as the rules need it: scheme and host in lower case, the port absent
// when it is the scheme's default (0 for a port no address can have).
struct UrlParts {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
};

// Nothing when the text is not an absolute URL.
std::optional<UrlParts> parse_url(std::string_view url);

// True for the application's own addresses: the front-end scheme and "asset"
// (any host, port, path), and http/https on "localhost" or 127.0.0.1 with no
// port or the development server's port.
bool is_app_url(const UrlParts& url);

// Whether a web view may navigate to `url`.
bool navigation_allowed(std::string_view url);

// Whether a page at `url` may call commands: the front-end scheme on its own
// host, without a port.
bool is_app_page(std::string_view url);

}  // namespace tarnwick::platform::bridge
