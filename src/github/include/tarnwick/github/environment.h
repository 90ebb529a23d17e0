// Where the code-hosting client is aimed when the process is started with
// TARNWICK_GITHUB_API_BASE or TARNWICK_GITHUB_WEB_BASE set: only the
// end-to-end tests' build of the program reads them, to reach a stand-in
// service on this machine; the shipped program never does. Only an https
// address, or an http address of this machine (127.0.0.0/8, localhost, [::1]),
// is taken: scheme, host and port, nothing else. The secret-store account of
// the access token follows the web base's host, so a token kept for
// github.com never goes to a stand-in.
#pragma once

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

namespace tarnwick::github {

inline constexpr std::string_view kApiBaseVariable = "TARNWICK_GITHUB_API_BASE";
inline constexpr std::string_view kWebBaseVariable = "TARNWICK_GITHUB_WEB_BASE";

// The base address as it is used ("https://host" or "http://127.0.0.1:8080",
// without a trailing "/"), or why it is refused.
std::expected<std::string, std::string> checked_base(std::string_view address);

// Reads both variables once and configures the client with each accepted
// one; a refused or empty one keeps its default and is reported on `errors`
// as one line beginning "Tarnwick: ".
void configure_from_environment(std::FILE* errors);

}  // namespace tarnwick::github
