// The application's HTTP client: libcurl with the user agent "Tarnwick",
// default headers, redirects followed (at most 10), http and https only, a
// bearer token never sent in the clear to another machine, connect and
// low-speed time limits, bodies read whole or streamed to a sink, and failure
// texts that name the stage that failed and the request's address.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::http {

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
  // Redirects may lead to https addresses only.
  bool encrypted_redirects = false;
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
  // When set, each piece of the body goes here instead of into `body`; false
  // stops reading (the response is then marked `body_refused`).
  std::function<bool(std::string_view piece)> sink;
};

// How long a transfer may wait.
struct Limits {
  // Longest wait for a connection to be made.
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer slower than this many bytes per second for `low_speed_time`
  // is abandoned, so a stalled peer never holds a task for ever.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
};

// An absolute address as libcurl reads it: the normalised text, the scheme
// and the host (lower case, IPv6 addresses in brackets).
struct ParsedUrl {
  std::string normalised;
  std::string scheme;
  std::string host;
};
std::optional<ParsedUrl> parse_url(const std::string& text);

// "localhost", "::1" and the 127.0.0.0/8 addresses: this machine itself.
bool is_loopback(std::string_view host);

// True when the value may be sent in a header: no byte below 32 other than the
// tab, and no 127.
bool is_header_value(std::string_view value);

class HttpClient {
 public:
  HttpClient(std::vector<Header> default_headers, Limits limits)
      : default_headers_(std::move(default_headers)), limits_(limits) {}

  // Sends the request and reads the reply. A failure to form or send the
  // request, or to follow a redirect, is the error; a failure while reading the
  // body is kept in the response.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request,
                                              const BodyPolicy& policy = {}) const;

 private:
  std::vector<Header> default_headers_;
  Limits limits_;
};

}  // namespace tarnwick::http
