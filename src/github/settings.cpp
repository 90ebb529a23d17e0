// The client's process-wide settings.
#include "tarnwick/github/settings.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tarnwick::github {
namespace {

// Keeps the one process-wide Settings value behind a mutex and derives the host and account names
// from it. Readers get a copy and configure replaces the whole value, so a read, edit and
// configure sequence is not atomic.
struct Current {
  std::mutex mutex;
  Settings settings;
};

Current& current() {
  static Current instance;
  return instance;
}

}  // namespace

Settings settings() {
  std::lock_guard lock(current().mutex);
  return current().settings;
}

void configure(Settings settings) {
  std::lock_guard lock(current().mutex);
  current().settings = std::move(settings);
}

std::string web_host() {
  const std::string base = settings().web_base;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
    return base;
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
    return base;
  std::string out(host);
  curl_free(host);
  return out;
}

std::string token_account() {
  return "git:" + web_host();
}

}  // namespace tarnwick::github
