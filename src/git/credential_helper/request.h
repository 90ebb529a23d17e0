// What git tells a credential helper, and the key-store account it names.
//
// git writes "key=value" lines ended by LF, then an empty line or the end of
// its input. The helper looks at "protocol", "host" (with its port),
// "username" and "password" and ignores every other key ("path" with
// credential.useHttpPath, "capability[]", "wwwauth[]", ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::git::credential_helper {

struct Request {
  std::string protocol;
  std::string host;
  std::optional<std::string> username;
  std::optional<std::string> password;

  ~Request();
};

// The request, or nothing when a value holds a NUL (no stored item can match
// such a text, and none may be written under it).
std::optional<Request> parse_request(std::string_view input);

// The account the application stores this address's secret under: the
// account of "{protocol}://{user}@{host}/" as the application derives it, the
// user percent-encoded as the application writes it into addresses. The user
// "x-access-token" (the name the application sends with a token) counts as
// none. Nothing for a protocol other than http(s), an empty host, or plain
// http to a host that is not this machine (no token goes there).
std::optional<std::string> account_of(const Request& request);

}  // namespace tarnwick::git::credential_helper
