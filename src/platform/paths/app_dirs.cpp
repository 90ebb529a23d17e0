// XDG base directories for the application's folders.
#include "tarnwick/platform/app_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnwick::platform {
namespace {

// Works out the data, cache and log folders from environment variables, falling back to the home
// folder. A relative or empty HOME is passed over for the user database entry, and with neither
// there is no home.
std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return entry->pw_dir;
  return std::nullopt;
}

std::optional<std::filesystem::path> base_dir(const char* variable, const char* fallback) {
  // A relative XDG_CACHE_HOME such as "cache" is ignored, giving .cache under home instead.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
    return std::filesystem::path(value);
  auto home = home_dir();
  if (!home)
    return std::nullopt;
  return *home / fallback;
}

}  // namespace

AppDirs app_dirs_from_environment() {
  AppDirs dirs;
  // Without a base the member stays empty, independently of the other two.
  if (auto data = base_dir("XDG_DATA_HOME", ".local/share"))
    dirs.data = *data / kAppIdentifier;
  if (auto cache = base_dir("XDG_CACHE_HOME", ".cache"))
    dirs.cache = *cache / kAppIdentifier;
  if (auto state = base_dir("XDG_STATE_HOME", ".local/state"))
    dirs.log = *state / kAppIdentifier / "logs";
  return dirs;
}

}  // namespace tarnwick::platform
