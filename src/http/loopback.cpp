// Whether a host is this machine itself. Apart from the transfer, so that
// what needs only this rule does not pull in libcurl.
#include <arpa/inet.h>

#include "tarnwick/http/client.h"

namespace tarnwick::http {

bool is_loopback(std::string_view host) {
  if (host == "localhost" || host == "[::1]" || host == "::1")
    return true;
  // An address of 127.0.0.0/8 written out, not a name that begins "127.".
  in_addr address{};
  const std::string text(host);
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace tarnwick::http
