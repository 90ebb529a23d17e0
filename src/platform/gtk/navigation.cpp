// The navigation guard and the bridge's origin check, on URLs parsed by GLib.
#include <glib.h>

#include <algorithm>
#include <cctype>

#include "gtk_shell.h"
#include "tarnwick/shell/windows.h"

namespace tarnwick::platform::gtk {
namespace {

// Breaks a URL into scheme, host and port and tests the parts against the application's own
// addresses. Scheme and host are lowercased first so that letter case cannot change the outcome,
// and a missing host becomes an empty string. Text that is null or does not parse fails both
// tests.
std::string lower(const char* text) {
  std::string out = text == nullptr ? "" : text;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::optional<shell::UrlParts> parse(const char* uri) {
  if (uri == nullptr)
    return std::nullopt;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr)
    return std::nullopt;
  shell::UrlParts parts;
  parts.scheme = lower(g_uri_get_scheme(parsed));
  parts.host = lower(g_uri_get_host(parsed));
  // GLib gives -1 when the URL names no port, which leaves parts.port empty.
  int port = g_uri_get_port(parsed);
  bool default_port =
      (parts.scheme == "http" && port == 80) || (parts.scheme == "https" && port == 443);
  if (port >= 0 && port <= 65535 && !default_port)
    parts.port = static_cast<std::uint16_t>(port);
  else if (port > 65535)
    parts.port = 0;  // no such port: never one of ours
  g_uri_unref(parsed);
  return parts;
}

}  // namespace

bool navigation_allowed(const char* uri) {
  auto parts = parse(uri);
  return parts && shell::is_app_url(*parts);
}

// Scheme and host must match exactly and no port may remain; the path is not looked at.
bool is_app_page(const char* uri) {
  auto parts = parse(uri);
  return parts && parts->scheme == shell::kAppScheme && parts->host == shell::kAppHost &&
         !parts->port;
}

}  // namespace tarnwick::platform::gtk
