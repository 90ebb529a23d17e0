// A window shell whose page holds a slow asynchronous command open across the
// quit: "e2e_slow" leaves "slow-started" in the data folder, sleeps, then
// leaves "slow-finished" and answers. The shell is quit (SIGTERM, no quit
// guard) while it sleeps; the command's task must finish before the command
// table it runs from is gone (seen by AddressSanitizer in the sanitizer run).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rig_shell.h"
#include "tarnwick/json/json.h"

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
  return e2e::run_rig(argc, argv, [](command::CommandTable& table) {
    table.add_async(
        "e2e_slow",
        [](platform::App& app) {
          leave_mark(app, "slow-started");
          std::this_thread::sleep_for(kSlow);
          leave_mark(app, "slow-finished");
          return json::Json("slept");
        },
        command::AppHandle{});
  });
}
