// Bindings of the shell's own commands.
#include "tarnwick/command/table.h"
#include "tarnwick/shell/debug_log.h"
#include "tarnwick/shell/host_info.h"
#include "tarnwick/shell/registration.h"
#include "tarnwick/shell/windows.h"

namespace tarnwick::shell {

// Ties command names to the functions that answer them. The entries after each function supply its
// parameters in the same order, so a changed signature needs the matching change here.
void register_shell_commands(command::CommandTable& table) {
  using command::AppHandle;
  using command::Arg;

  table.add_sync("host_info", [] { return host_info(); });

  table.add_sync(
      "debug_log",
      [](platform::App& app, const std::vector<std::string>& lines) {
        append_trace_lines(app.log_dir(), lines);
      },
      AppHandle{}, Arg<std::vector<std::string>>{"lines"});

  table.add_sync("window_open_vault", window_open_vault, AppHandle{}, Arg<std::string>{"vault"});

  // Each colour channel is a uint8_t, 0 to 255; chrome_background adds the fixed alpha of 255
  // itself.
  table.add_sync("chrome_background", chrome_background, command::CallingWebViewWindowHandle{},
                 Arg<std::uint8_t>{"red"}, Arg<std::uint8_t>{"green"}, Arg<std::uint8_t>{"blue"},
                 Arg<bool>{"dark"});
}

}  // namespace tarnwick::shell
