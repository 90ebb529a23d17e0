// Reading git's credential request and naming its key-store account.
#include "request.h"

#include "tarnwick/git/accounts.h"
#include "tarnwick/git/credentials.h"
#include "tarnwick/secure/wipe.h"

namespace tarnwick::git::credential_helper {

// Turns git's credential text into the name of a key-store account. parse_request fills a Request,
// and account_of rebuilds an address from its fields and hands that to the accounts code, the same
// derivation the credential callback uses. A Request wipes its own password when it is destroyed.
Request::~Request() {
  if (password)
    secure::wipe(*password);
}

std::optional<Request> parse_request(std::string_view input) {
  Request request;
  while (!input.empty()) {
    const auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    // A last line without LF gives npos, and npos + 1 would wrap to 0, so the loop would read that
    // line forever.
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (line.empty())
      break;
    if (line.find('\0') != std::string_view::npos)
      return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
      continue;
    const std::string_view key = line.substr(0, equals);
    // Only the first "=" splits, so a password "a=b" stays whole; a repeated key keeps its last
    // value.
    const std::string value(line.substr(equals + 1));
    if (key == "protocol")
      request.protocol = value;
    else if (key == "host")
      request.host = value;
    else if (key == "username")
      request.username = value;
    else if (key == "password")
      request.password = value;
  }
  return request;
}

std::optional<std::string> account_of(const Request& request) {
  if (request.protocol != "https" && request.protocol != "http")
    return std::nullopt;
  // A "/" or "@" here would move the host's boundaries in the address built below: "a@b" would
  // turn "a" into a user.
  if (request.host.empty() || request.host.find_first_of("/@") != std::string::npos)
    return std::nullopt;
  std::string address = request.protocol + "://";
  if (request.username && !request.username->empty() && *request.username != "x-access-token")
    address += accounts::percent_encoded_user(*request.username) + "@";
  address += request.host + "/";
  if (!remotes::may_carry_token(address))
    return std::nullopt;
  return accounts::credential_account_for(address);
}

}  // namespace tarnwick::git::credential_helper
