// The address rules, on URLs parsed by GLib as the web view reports them.
#include "tarnwick/platform/bridge/page_url.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform::bridge {
namespace {

// GLib returns null for a part the address lacks, which becomes an empty string here. The cast to
// unsigned char is needed because tolower is undefined for negative values.
std::string lower(const char* text) {
  std::string out = text == nullptr ? "" : text;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  const std::string text(url);
  const glib::Uri parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!parsed)
    return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(g_uri_get_scheme(parsed.get()));
  parts.host = lower(g_uri_get_host(parsed.get()));
  // GLib gives -1 when the address names no port, which leaves `port` unset.
  const int port = g_uri_get_port(parsed.get());
  const bool default_port =
      (parts.scheme == "http" && port == 80) || (parts.scheme == "https" && port == 443);
  if (port >= 0 && port <= 65535 && !default_port)
    parts.port = static_cast<std::uint16_t>(port);
  else if (port > 65535)
    parts.port = 0;  // no such port: never one of ours
  return parts;
}

bool is_app_url(const UrlParts& url) {
  if (url.scheme.empty())
    return false;
  if (url.scheme == "asset" || url.scheme == kAppScheme)
    return true;
  if (url.scheme != "http" && url.scheme != "https")
    return false;
  const bool own_host = url.host == "localhost" || url.host == "127.0.0.1";
  const bool own_port = !url.port || *url.port == kDevServerPort;
  return own_host && own_port;
}

bool navigation_allowed(std::string_view url) {
  const auto parts = parse_url(url);
  return parts && is_app_url(*parts);
}

bool is_app_page(std::string_view url) {
  const auto parts = parse_url(url);
  return parts && parts->scheme == kAppScheme && parts->host == kAppHost && !parts->port;
}

}  // namespace tarnwick::platform::bridge
