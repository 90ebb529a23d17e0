// Where a stored token may go: https, or plain http to this machine itself.
// Apart from the callback, so that the credential helper uses the same rule
// without libgit2.
#include "tarnwick/git/credentials.h"
#include "tarnwick/http/client.h"

namespace tarnwick::git::remotes {
namespace {

// The host of an address's authority, without user information, port or
// the brackets of an IPv6 address.
std::string host_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos)
    return {};
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (authority.starts_with('['))
    return std::string(authority.substr(0, authority.find(']') + 1));
  return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace

bool may_carry_token(const std::string& url) {
  if (url.starts_with("https://"))
    return true;
  return url.starts_with("http://") && http::is_loopback(host_of(url));
}

}  // namespace tarnwick::git::remotes
