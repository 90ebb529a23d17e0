// The HTTP client under the code-hosting client: libcurl with the user agent
// "Tarnwick", default headers, redirects followed (at most 10), http and https
// only, a bearer token never sent in the clear to another machine, connect and
// low-speed time limits, and failure texts that name the stage that failed and
// the request's address.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/github/settings.h"

namespace tarnwick::github::detail {

enum class Stage { builder, send, redirect, body, decode };

struct HttpError {
  Stage stage;
  std::string url;  // empty when no address could be formed

  // "error sending request for url (https://…/user)"
  std::string text() const;
};

struct Header {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<Header> headers;  // besides the client's own
  std::optional<std::string> body;
};

struct HttpResponse {
  long status = 0;
  std::string url;              // where the reply came from, after redirects
  std::vector<Header> headers;  // of the final reply, values trimmed
  std::string body;
  std::optional<HttpError> body_error;  // the body could not be read whole
  bool body_over_limit = false;         // reading stopped at the size limit
  bool body_refused = false;            // not read: the head was not wanted

  // The first header of that name (any letter case).
  std::optional<std::string> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

// How a reply's body is read.
struct BodyPolicy {
  // Reading stops once the body grows beyond this many bytes.
  std::optional<std::size_t> limit;
  // Asked once the final reply's head has arrived; false leaves the body unread.
  std::function<bool(const HttpResponse& head)> wanted;
};

// True when the value may be sent in a header: no byte below 32 other than the
// tab, and no 127.
bool is_header_value(std::string_view value);

class HttpClient {
 public:
  HttpClient(std::vector<Header> default_headers, Settings settings)
      : default_headers_(std::move(default_headers)), settings_(std::move(settings)) {}

  // Sends the request and reads the reply. A failure to form or send the
  // request, or to follow a redirect, is the error; a failure while reading the
  // body is kept in the response.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request,
                                              const BodyPolicy& policy = {}) const;

 private:
  std::vector<Header> default_headers_;
  Settings settings_;
};

// One path segment, percent-encoded (RFC 3986), so "/", "?", "#" and "%" stay
// inside it; "." and ".." are encoded too, so they never climb the path.
std::string path_segment(std::string_view text);
// application/x-www-form-urlencoded pairs, in order ("a=1&b=x+y").
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);

// "404 Not Found"; "<unknown status code>" in place of a phrase the standard
// does not name.
std::string status_text(long status);

}  // namespace tarnwick::github::detail
