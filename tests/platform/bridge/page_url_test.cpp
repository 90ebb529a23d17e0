// The address rules of the navigation guard and of the bridge's origin check.
#include "tarnwick/platform/bridge/page_url.h"

#include <gtest/gtest.h>

namespace tarnwick::platform::bridge {
namespace {

TEST(PageUrl, OnlyTheApplicationsOwnAddressesAreAllowed) {
  struct Case {
    UrlParts url;
    bool allowed;
  };
  const Case cases[] = {
      {{"tarnwick", "localhost", {}}, true},
      {{"tarnwick", "elsewhere", 8080}, true},
      {{"asset", "localhost", {}}, true},
      {{"http", "localhost", {}}, true},
      {{"https", "localhost", 1420}, true},
      {{"http", "127.0.0.1", {}}, true},
      {{"http", "127.0.0.1", 1420}, true},
      {{"http", "localhost", 1421}, false},
      {{"http", "127.0.0.1", 8080}, false},
      {{"http", "[::1]", {}}, false},
      {{"http", "127.0.0.2", {}}, false},
      {{"https", "example.com", {}}, false},
      {{"about", "", {}}, false},
      {{"data", "", {}}, false},
      {{"blob", "", {}}, false},
      {{"file", "", {}}, false},
      {{"mailto", "", {}}, false},
      {{"", "localhost", {}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_app_url(c.url), c.allowed) << c.url.scheme << "://" << c.url.host;
}

TEST(PageUrl, AddressesAreParsedAsTheWebViewReportsThem) {
  struct Case {
    const char* url;
    bool navigation;
    bool bridge;
  };
  // The bridge is stricter than navigation: it wants the tarnwick scheme, the host localhost and
  // no port, with letter case ignored in scheme and host. Port 80 is the default for http, so
  // localhost:80 counts as having no port and may be navigated to. 99999 is above the highest
  // port, 65535, and the address is refused.
  const Case cases[] = {
      {"tarnwick://localhost/index.html", true, true},
      {"tarnwick://LOCALHOST/index.html?vault=a", true, true},
      {"TARNWICK://localhost/", true, true},
      {"tarnwick://localhost:8080/index.html", true, false},
      {"tarnwick://elsewhere/index.html", true, false},
      {"asset://localhost/%2Ftmp%2Fa.png", true, false},
      {"http://localhost:1420/", true, false},
      {"http://localhost:80/", true, false},
      {"http://localhost:99999/", false, false},
      {"https://example.com/", false, false},
      {"about:blank", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_allowed(c.url), c.navigation) << c.url;
    EXPECT_EQ(is_app_page(c.url), c.bridge) << c.url;
  }
}

}  // namespace
}  // namespace tarnwick::platform::bridge
