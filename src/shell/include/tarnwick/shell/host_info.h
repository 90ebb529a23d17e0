// "host_info": on what system, and in which version of the application, the
// page runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/json/json.h"

namespace tarnwick::shell {

struct HostInfo {
  static constexpr std::string_view json_name = "HostInfo";

  std::string os;
  std::string arch;
  std::string version;
  std::optional<std::string> os_version;

  // {"os", "arch", "version", "osVersion"} in that order; "osVersion" is null
  // when unknown.
  json::Json to_json() const;
};

// The distribution's name and version from an os-release file ("Debian
// GNU/Linux 12"); nullopt when the file cannot be read or names neither.
std::optional<std::string> os_version_from(const std::filesystem::path& os_release);
// The same text read anew from /etc/os-release, or /usr/lib/os-release.
std::optional<std::string> current_os_version();

HostInfo host_info();

}  // namespace tarnwick::shell
