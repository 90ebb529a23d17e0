// A window shell with the web inspector allowed or not (E2E_DEVELOPER_TOOLS=1
// stands for a development build), whose page toggles it twice, each time
// when the test says so: "e2e_wait_for_test" answers once the test has left
// "go-on" in the data folder (and takes it away); "e2e_report" writes the
// page's lines to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "tarnwick/command/json_args.h"
#include "tarnwick/config/app_configuration.h"
#include "tarnwick/config/command_authority.h"
#include "tarnwick/platform/app_dirs.h"
#include "tarnwick/platform/gtk/window_shell.h"

namespace {

using namespace tarnwick;

std::expected<void, std::string> wait_for_test(platform::App& app) {
  const auto data = app.data_dir();
  if (!data)
    return std::unexpected(std::string("no data folder"));
  const auto mark = *data / "go-on";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!std::filesystem::remove(mark)) {
    if (std::chrono::steady_clock::now() > deadline)
      return std::unexpected(std::string("the test never said go on"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  platform::gtk::ShellContext context{&config::app_configuration(), &config::package_details(),
                                      config::CommandAuthority{}, assets::embedded_frontend()};
  const char* developer = std::getenv("E2E_DEVELOPER_TOOLS");
  context.developer_tools = developer != nullptr && std::string_view(developer) == "1";
  platform::gtk::ShellHandlers handlers;
  handlers.commands = [](command::CommandTable& table) {
    table.add_async("e2e_wait_for_test", wait_for_test, command::AppHandle{});
    table.add_sync(
        "e2e_report",
        [](const std::string& line) {
          std::fprintf(stderr, "REPORT %s\n", line.c_str());
          std::fflush(stderr);
        },
        command::Arg<std::string>{"line"});
  };
  auto result = platform::gtk::run_window_shell(std::move(context), std::move(handlers),
                                                platform::app_dirs_from_environment(), argc, argv);
  return result ? result->status : 101;
}
