// The application scheme "tarnwick": every request is answered from the
// embedded front end by the serving rules (tarnwick/assets/serving.h), with
// the content security policy (tarnwick/assets/policy.h).
#include <libsoup/soup.h>

#include "gtk_shell.h"
#include "tarnwick/assets/policy.h"
#include "tarnwick/assets/serving.h"

namespace tarnwick::platform::gtk {
namespace {

constexpr const char* kLogDomain = "Tarnwick";

}  // namespace

void GtkShell::serve_scheme_request(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::serve_asset(context_.assets, path == nullptr ? "" : path);
  if (!served) {
    glib::OwnedError error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().display().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  if (served->boot_page_fallback)
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "no asset for %s, serving /index.html", path);
  auto* body = new std::vector<std::uint8_t>(std::move(served->body));
  glib::Bytes bytes(g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
  auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = glib::adopt(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
  // Every response carries it: a worker's script takes the policy of its own.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(
      headers, "Content-Security-Policy",
      assets::content_security_policy(context_.assets, served->key).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tarnwick::platform::gtk
