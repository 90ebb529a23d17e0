// The client's base addresses taken from the environment at start-up.
#include "tarnwick/github/environment.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "tarnwick/github/settings.h"
#include "tarnwick/http/client.h"

namespace tarnwick::github {
namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Copies one part of a parsed address. libcurl answers with an error code for a part the address
// lacks, so nullopt also means "absent", which is how checked_base tests for a user or a query.
// The text belongs to libcurl's allocator and goes back through curl_free.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

const std::string kRefused =
    "only an https address or an http address of this machine, with no user, path, query or "
    "fragment, is taken";

}  // namespace

std::expected<std::string, std::string> checked_base(std::string_view address) {
  // curl_url_set needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  Url url(curl_url(), curl_url_cleanup);
  // No scheme guessed, none but the two allowed.
  if (!url || text.find_first_of(" \t\r\n") != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::unexpected(kRefused);
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  const auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty())
    return std::unexpected(kRefused);
  if (*scheme != "https" && !(*scheme == "http" && http::is_loopback(*host)))
    return std::unexpected(kRefused);
  const auto path = part(url.get(), CURLUPART_PATH);
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) ||
      part(url.get(), CURLUPART_QUERY) || part(url.get(), CURLUPART_FRAGMENT) ||
      (path && *path != "/"))
    return std::unexpected(kRefused);
  // Rebuilding from the parts drops a trailing "/", so a path can be appended directly. The port
  // appears only if the address named one.
  std::string base = *scheme + "://" + *host;
  if (const auto port = part(url.get(), CURLUPART_PORT))
    base += ":" + *port;
  return base;
}

void configure_from_environment(std::FILE* errors) {
  // Edits a copy, so a refused variable leaves its base as it was and both bases take effect in
  // one configure call.
  Settings changed = settings();
  for (auto [variable, base] : {std::pair{kApiBaseVariable, &changed.api_base},
                                std::pair{kWebBaseVariable, &changed.web_base}}) {
    const char* value = std::getenv(std::string(variable).c_str());
    if (value == nullptr)
      continue;
    if (auto accepted = checked_base(value)) {
      *base = std::move(*accepted);
    } else {
      // The value itself is not repeated: it may carry a password.
      std::fprintf(errors, "Tarnwick: %s is refused (%s); using %s.\n",
                   std::string(variable).c_str(), accepted.error().c_str(), base->c_str());
      std::fflush(errors);
    }
  }
  configure(std::move(changed));
}

}  // namespace tarnwick::github
