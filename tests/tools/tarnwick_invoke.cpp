// tarnwick-invoke: runs commands through the real command table on the
// headless shell. Reads JSON lines {"cmd": name, "args": {...}} from standard
// input and writes one JSON line per command, {"ok": true, "value": …} or
// {"ok": false, "error": …}, in order, waiting for asynchronous replies.
// Events are written as {"event": name, "payload": …} lines when they arrive.
// The data, cache and log folders come from the XDG environment variables.
#include <iostream>
#include <mutex>
#include <string>

#include "tarnwick/json/json.h"
#include "tarnwick/json/read.h"
#include "tarnwick/testing/headless_shell.h"

namespace {

using tarnwick::json::Json;

std::mutex output_mutex;

void write_line(const Json& line) {
  std::lock_guard lock(output_mutex);
  std::cout << tarnwick::json::dump(line) << '\n' << std::flush;
}

Json error_line(std::string message) {
  Json line = Json::object();
  line["ok"] = false;
  line["error"] = std::move(message);
  return line;
}

}  // namespace

int main() {
  auto started = tarnwick::testing::HeadlessShell::start(
      tarnwick::testing::HeadlessShell::options_from_environment());
  if (!started) {
    std::cerr << "Tarnwick: " << started.error() << '\n';
    return 101;
  }
  auto& shell = **started;
  shell.app().on_event([](const tarnwick::testing::Event& event) {
    Json line = Json::object();
    line["event"] = event.name;
    line["payload"] = event.payload;
    write_line(line);
  });

  for (std::string text; std::getline(std::cin, text);) {
    if (text.find_first_not_of(" \t\r") == std::string::npos)
      continue;
    auto request = tarnwick::json::parse_strict(text);
    if (!request) {
      write_line(error_line("unreadable request: " + request.error()));
      continue;
    }
    auto fields = tarnwick::json::ObjectReader::open(*request, "a request object");
    auto name = fields ? fields->required<std::string>("cmd")
                       : std::expected<std::string, std::string>(std::unexpected(fields.error()));
    if (!name) {
      write_line(error_line("unreadable request: " + name.error()));
      continue;
    }
    Json args = request->contains("args") ? (*request)["args"] : Json::object();
    auto window = fields->optional<std::string>("window");
    const auto reply =
        shell.invoke(*name, std::move(args), window && *window ? **window : std::string("main"));
    Json line = Json::object();
    line["ok"] = reply.ok;
    line[reply.ok ? "value" : "error"] = reply.value;
    write_line(line);
  }
  return 0;
}
