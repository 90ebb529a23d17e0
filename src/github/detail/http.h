// The code-hosting client's view of the shared HTTP client, with its own
// address and form encodings and the status line text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/http/client.h"

namespace tarnwick::github::detail {

using http::BodyPolicy;
using http::Header;
using http::HttpClient;
using http::HttpError;
using http::HttpRequest;
using http::HttpResponse;
using http::is_header_value;
using http::Stage;

// One path segment, percent-encoded (RFC 3986), so "/", "?", "#" and "%" stay
// inside it; "." and ".." are encoded too, so they never climb the path.
std::string path_segment(std::string_view text);
// application/x-www-form-urlencoded pairs, in order ("a=1&b=x+y").
std::string form_body(const std::vector<std::pair<std::string, std::string>>& pairs);

// "404 Not Found"; "<unknown status code>" in place of a phrase the standard
// does not name.
std::string status_text(long status);

}  // namespace tarnwick::github::detail
