// Vault windows and the window background.
#include "tarnwick/shell/windows.h"

#include <atomic>

#include "tarnwick/config/app_configuration.h"

namespace tarnwick::shell {
namespace {

// Vault windows built in this run; the value after the increment numbers the
// window, and numbers are never given back.
std::atomic<std::size_t> g_vault_windows{0};

bool is_vault_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::expected<void, std::string> window_open_vault(platform::App& app, const std::string& vault) {
  for (char c : vault)
    if (!is_vault_id_char(c))
      return std::unexpected("That is not a vault id.");
  const auto& windows = config::app_configuration().windows;
  if (windows.empty())
    return std::unexpected("The app has no window configuration.");
  std::size_t number = g_vault_windows.fetch_add(1, std::memory_order_seq_cst) + 1;
  config::WindowSettings settings = windows.front();
  settings.label = "vault-" + std::to_string(number);
  settings.url = "index.html?vault=" + vault;
  return app.windows().create(settings);
}

std::expected<void, std::string> chrome_background(const command::CallingWebViewWindow& window,
                                                   std::uint8_t red, std::uint8_t green,
                                                   std::uint8_t blue, bool dark) {
  return window.windows->set_chrome(window.label, config::Rgba{red, green, blue, 255}, dark);
}

}  // namespace tarnwick::shell
