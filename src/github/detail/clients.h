// The two clients every command builds, and the message for a refusal by the
// service.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "detail/http.h"
#include "tarnwick/github/settings.h"

namespace tarnwick::github::detail {

// Every request carries the token as bearer credentials and the API's headers
// ("Accept: application/vnd.github+json", "X-GitHub-Api-Version: 2022-11-28").
// "The token is not a header value." for a token no header can carry.
std::expected<HttpClient, std::string> api(const std::string& token);

// Requests carry the user agent only.
std::expected<HttpClient, std::string> client();

// The service's "message" and the messages of its "errors", or
// "GitHub answered {status}." when the body names none.
std::string failure(const HttpResponse& response);

// The base address with the path appended.
std::string api_url(std::string_view path);
std::string web_url(std::string_view path);

// How a JSON reply is read: at most kJsonReplyLimit bytes, then refused.
BodyPolicy json_reply();
// Why the reply's body cannot be used: the body error's text, or "GitHub's
// reply is larger than 4 MiB." past the limit; nullopt when it was read whole.
std::optional<std::string> body_problem(const HttpResponse& response);

// "error decoding response body": the body is not the JSON expected.
std::string decode_error();
// The body error's text, or the decode error's.
std::string unreadable(const HttpResponse& response);

}  // namespace tarnwick::github::detail
