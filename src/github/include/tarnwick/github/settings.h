// Where the code-hosting client sends its requests and how long it waits: the
// REST API's base address, the web host's base address (which also serves the
// sign-in endpoints and names the secret-store account of the access token),
// and the transfer time limits. Process-wide; tests point them at 127.0.0.1.
#pragma once

#include <chrono>
#include <string>

namespace tarnwick::github {

struct Settings {
  std::string api_base = "https://api.github.com";
  std::string web_base = "https://github.com";
  // Longest wait for a connection to be made.
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer slower than this many bytes per second for `low_speed_time`
  // is abandoned, so a stalled peer never holds a task for ever.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
};

Settings settings();
void configure(Settings settings);

// The web base's host name ("github.com").
std::string web_host();
// The secret-store account of the access token: "git:" and the web host name.
std::string token_account();

}  // namespace tarnwick::github
