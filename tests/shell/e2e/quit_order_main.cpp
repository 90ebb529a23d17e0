// A window shell whose page holds a slow asynchronous command open across the
// quit: "e2e_slow" leaves "slow-started" in the data folder, sleeps, then
// leaves "slow-finished" and answers. The shell is quit (SIGTERM, no quit
// guard) while it sleeps; the command's task must finish before the command
// table it runs from is gone (seen by AddressSanitizer in the sanitizer run).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tarnwick/command/params.h"
#include "tarnwick/config/app_configuration.h"
#include "tarnwick/config/command_authority.h"
#include "tarnwick/json/json.h"
#include "tarnwick/platform/app_dirs.h"
#include "tarnwick/platform/gtk/window_shell.h"

namespace {

constexpr auto kSlow = std::chrono::milliseconds(1500);

void leave_mark(tarnwick::platform::App& app, const char* name) {
  if (auto data = app.data_dir()) {
    std::filesystem::create_directories(*data);
    std::ofstream(*data / name) << name << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick;
  platform::gtk::ShellContext context{&config::app_configuration(), &config::package_details(),
                                      config::CommandAuthority{}, assets::embedded_frontend()};
  platform::gtk::ShellHandlers handlers;
  handlers.commands = [](command::CommandTable& table) {
    table.add_async(
        "e2e_slow",
        [](platform::App& app) {
          leave_mark(app, "slow-started");
          std::this_thread::sleep_for(kSlow);
          leave_mark(app, "slow-finished");
          return json::Json("slept");
        },
        command::AppHandle{});
  };
  auto result = platform::gtk::run_window_shell(std::move(context), std::move(handlers),
                                                platform::app_dirs_from_environment(), argc, argv);
  return result ? result->status : 101;
}
