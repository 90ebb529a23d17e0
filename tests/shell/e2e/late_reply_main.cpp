// A window shell whose page asks "e2e_late", which answers only after the
// page has been quiet for longer than the web engine keeps the script context
// its messages arrive in, and has then sent others; and "e2e_large", which
// answers at once with a text of 100,000 characters, asked across reloads.
#include <chrono>
#include <string>
#include <thread>

#include "rig_shell.h"
#include "tarnwick/json/json.h"

namespace {

constexpr auto kLate = std::chrono::seconds(16);
constexpr std::size_t kLarge = 100'000;

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwick;
  return e2e::run_rig(argc, argv, [](command::CommandTable& table) {
    table.add_async(
        "e2e_late",
        [](platform::App&) {
          std::this_thread::sleep_for(kLate);
          return json::Json("answered");
        },
        command::AppHandle{});
    table.add_sync("e2e_large", [] { return json::Json(std::string(kLarge, 'x')); });
  });
}
