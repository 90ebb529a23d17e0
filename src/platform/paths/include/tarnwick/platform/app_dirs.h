// The application's folders on Linux, after the XDG base-directory rules:
// data $XDG_DATA_HOME/com.tarnwick.app, cache $XDG_CACHE_HOME/com.tarnwick.app,
// logs $XDG_STATE_HOME/com.tarnwick.app/logs, each falling back to the usual
// folder under $HOME when the variable is unset, empty or not absolute.
#pragma once

#include <filesystem>
#include <optional>

namespace tarnwick::platform {

struct AppDirs {
  std::optional<std::filesystem::path> data;
  std::optional<std::filesystem::path> cache;
  std::optional<std::filesystem::path> log;
};

inline constexpr const char* kAppIdentifier = "com.tarnwick.app";

// Read from the environment on every call; nothing is created.
AppDirs app_dirs_from_environment();

}  // namespace tarnwick::platform
