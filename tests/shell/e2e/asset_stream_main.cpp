// A window shell whose page reads local files through the "asset" scheme
// while a second window keeps calling a command. The files are named by the
// test in E2E_ASSETS (a JSON object of names and absolute paths):
// "e2e_asset_files" admits each one except "outside" to the scope and answers
// every name's asset URL; "e2e_remove" deletes one (an admitted file that is
// gone); "e2e_open_pinger" opens the second window; "e2e_stage" sets the
// stage of the run that "e2e_ping", a command answered on the main thread,
// answers; the pages report with "e2e_report".
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "rig_shell.h"
#include "tarnwick/json/json.h"

namespace {

using namespace tarnwick;

std::map<std::string, std::string> test_files() {
  const char* named = std::getenv("E2E_ASSETS");
  auto parsed = json::Json::parse(named != nullptr ? named : "{}", nullptr, false);
  std::map<std::string, std::string> files;
  if (parsed.is_object())
    for (const auto& [name, path] : parsed.items())
      if (path.is_string())
        files[name] = path.get<std::string>();
  return files;
}

std::expected<json::Json, std::string> asset_files(platform::App& app) {
  json::Json urls = json::Json::object();
  for (const auto& [name, path] : test_files()) {
    if (name != "outside")
      if (auto allowed = app.asset_scope().allow_file(path); !allowed)
        return std::unexpected(allowed.error());
    char* escaped = g_uri_escape_string(path.c_str(), nullptr, FALSE);
    urls[name] = std::string(platform::kAssetUrlPrefix) + escaped;
    g_free(escaped);
  }
  return urls;
}

std::expected<void, std::string> open_pinger(platform::App& app) {
  config::WindowSettings settings = config::app_configuration().windows.front();
  settings.label = "pinger";
  settings.url = "index.html?role=pinger";
  settings.title = "Tarnwick pinger";
  return app.windows().create(settings);
}

std::mutex stage_mutex;
std::string stage = "waiting";

}  // namespace

int main(int argc, char** argv) {
  return e2e::run_rig(argc, argv, [](command::CommandTable& table) {
    table.add_sync("e2e_asset_files", asset_files, command::AppHandle{});
    table.add_sync(
        "e2e_remove",
        [](const std::string& name) {
          auto files = test_files();
          std::error_code error;
          return files.contains(name) && std::filesystem::remove(files[name], error);
        },
        command::Arg<std::string>{"name"});
    table.add_sync("e2e_open_pinger", open_pinger, command::AppHandle{});
    table.add_sync(
        "e2e_stage",
        [](const std::string& now) {
          std::lock_guard lock(stage_mutex);
          stage = now;
        },
        command::Arg<std::string>{"stage"});
    table.add_sync("e2e_ping", [] {
      std::lock_guard lock(stage_mutex);
      return json::Json(stage);
    });
  });
}
