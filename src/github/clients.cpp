// The shared pieces of the client: the authenticated and plain clients, the
// addresses, and the message for a reply that reports an error.
#include "detail/clients.h"

#include "tarnwick/github/github.h"
#include "tarnwick/json/json.h"

namespace tarnwick::github::detail {
namespace {

// Builds the clients and addresses for requests and turns replies into messages. Limits and base
// addresses are taken from settings() on each call, so a client keeps the limits it was built
// with. Replies requested with json_reply may arrive cut short or broken, so body_problem is asked
// before a body is parsed.
http::Limits limits() {
  const Settings current = settings();
  return {current.connect_timeout, current.low_speed_bytes, current.low_speed_time};
}

std::string joined(std::string base, std::string_view path) {
  // Paths begin with '/', so a base ending in "/" or "//" would otherwise give a doubled slash.
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + std::string(path);
}

}  // namespace

std::expected<HttpClient, std::string> api(const std::string& token) {
  std::string credentials = "Bearer " + token;
  // Checked before the client exists, so a token that cannot form a header is reported without any
  // request.
  if (!is_header_value(credentials))
    return std::unexpected(std::string("The token is not a header value."));
  return HttpClient({{"Authorization", std::move(credentials)},
                     {"Accept", "application/vnd.github+json"},
                     {"X-GitHub-Api-Version", "2022-11-28"}},
                    limits());
}

// Carries no default headers, which lets github_commit_avatar fetch the picture without passing
// the token on.
std::expected<HttpClient, std::string> client() {
  return HttpClient({}, limits());
}

std::string api_url(std::string_view path) {
  return joined(settings().api_base, path);
}
std::string web_url(std::string_view path) {
  return joined(settings().web_base, path);
}

BodyPolicy json_reply() {
  BodyPolicy policy;
  policy.limit = kJsonReplyLimit;
  return policy;
}

std::optional<std::string> body_problem(const HttpResponse& response) {
  if (response.body_error)
    return response.body_error->text();
  if (response.body_over_limit)
    return std::string("GitHub's reply is larger than 4 MiB.");
  return std::nullopt;
}

std::string decode_error() {
  return HttpError{Stage::decode, {}}.text();
}

std::string unreadable(const HttpResponse& response) {
  return response.body_error ? response.body_error->text() : decode_error();
}

// Falls back to the status text unless the body is an object with a string "message".
std::string failure(const HttpResponse& response) {
  const std::string fallback = "GitHub answered " + status_text(response.status) + ".";
  if (body_problem(response))
    return fallback;
  auto body = json::parse_strict(response.body);
  if (!body)
    return fallback;
  if (!body->is_object())
    return fallback;
  const auto message = body->find("message");
  if (message == body->end() || !message->is_string())
    return fallback;
  // An "errors" value that is neither null nor an array rejects the whole body, even when
  // "message" is usable.
  const auto errors = body->find("errors");
  if (errors != body->end() && !errors->is_null() && !errors->is_array())
    return fallback;
  std::string out = message->get<std::string>();
  if (errors == body->end() || errors->is_null())
    return out;
  // Message "Failed" with errors [{"message":"name taken"}, "x"] gives "Failed name taken";
  // elements without a string message are skipped.
  for (const auto& element : *errors) {
    if (!element.is_object())
      continue;
    const auto text = element.find("message");
    if (text != element.end() && text->is_string())
      out += " " + text->get<std::string>();
  }
  return out;
}

}  // namespace tarnwick::github::detail
