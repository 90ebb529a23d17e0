// Vault windows and the window background: the shell's commands
// "window_open_vault" and "chrome_background".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/command/params.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::shell {

// Opens one more window on "index.html?vault={vault}", labelled "vault-{n}".
std::expected<void, std::string> window_open_vault(platform::App& app, const std::string& vault);

std::expected<void, std::string> chrome_background(const command::CallingWebViewWindow& window,
                                                   std::uint8_t red, std::uint8_t green,
                                                   std::uint8_t blue, bool dark);

}  // namespace tarnwick::shell
