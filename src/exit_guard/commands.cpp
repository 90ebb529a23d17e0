// Bindings of "exit_guard_ack" and "exit_guard_done". They run on the pool's
// workers, never behind blocked Git or dialog tasks, and never fail on the
// guard's account.
#include "tarnwick/exit_guard/commands.h"

#include "tarnwick/command/table.h"
#include "tarnwick/exit_guard/exit_guard.h"

namespace tarnwick::exit_guard {

void register_exit_guard_commands(command::CommandTable& table) {
  using command::Arg;
  using command::CallingWindow;
  using command::CallingWindowHandle;

  table.add_async_on_worker(
      "exit_guard_done",
      [](const CallingWindow& window, std::uint64_t token, bool proceed) {
        if (auto* guard = window.states.get<ExitGuard>())
          guard->done(window.label, token, proceed);
      },
      CallingWindowHandle{}, Arg<std::uint64_t>{"token"}, Arg<bool>{"proceed"});

  table.add_async_on_worker(
      "exit_guard_ack",
      [](const CallingWindow& window, std::uint64_t token) {
        if (auto* guard = window.states.get<ExitGuard>())
          guard->ack(window.label, token);
      },
      CallingWindowHandle{}, Arg<std::uint64_t>{"token"});
}

}  // namespace tarnwick::exit_guard
