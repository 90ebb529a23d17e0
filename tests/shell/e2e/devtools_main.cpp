// A window shell with the web inspector allowed or not (E2E_DEVELOPER_TOOLS=1
// stands for a development build), whose page toggles it twice, each time
// when the test says so: "e2e_wait_for_test" answers once the test has left
// "go-on" in the data folder (and takes it away); the page reports with
// "e2e_report".
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "rig_shell.h"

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
  const char* developer = std::getenv("E2E_DEVELOPER_TOOLS");
  return e2e::run_rig(
      argc, argv,
      [](command::CommandTable& table) {
        table.add_async("e2e_wait_for_test", wait_for_test, command::AppHandle{});
      },
      {.developer_tools = developer != nullptr && std::string_view(developer) == "1"});
}
