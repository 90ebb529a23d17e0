// "open_url": hands a web address to the desktop's default browser. Only
// addresses that begin "https://" or "http://" (exactly so) are handed on.
#include "tarnwick/github/github.h"

namespace tarnwick::github {

std::expected<void, std::string> open_url(platform::App& app, const std::string& url) {
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    return std::unexpected(std::string("Only web addresses open in the browser."));
  return app.desktop().open_uri(url);
}

}  // namespace tarnwick::github
