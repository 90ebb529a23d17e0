// Host information: build constants and the os-release file.
#include "tarnwick/shell/host_info.h"

#include <fstream>
#include <map>
#include <sstream>

#include "tarnwick/config/app_configuration.h"

namespace tarnwick::shell {
namespace {

// Gathers facts about the host into a HostInfo, which to_json turns into an object. The
// architecture is fixed at compile time, the version comes from the application configuration, and
// the distribution text is parsed from os-release on each call. Lines of that file are trimmed,
// split at the first equals sign, unquoted and stored by key, after which NAME and VERSION_ID are
// joined.
constexpr std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A value as os-release writes it: bare, or in single or double quotes with
// backslash escapes.
std::string unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
      // A backslash is dropped and the character after it taken literally, so 'a\$b' gives a$b.
      // The bound keeps the closing quote out: a backslash right before it is copied as itself.
      if (value[i] == '\\' && i + 2 < value.size())
        ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

json::Json HostInfo::to_json() const {
  json::Json object = json::Json::object();
  object["os"] = os;
  object["arch"] = arch;
  object["version"] = version;
  object["osVersion"] = os_version ? json::Json(*os_version) : json::Json(nullptr);
  return object;
}

std::optional<std::string> os_version_from(const std::filesystem::path& os_release) {
  std::ifstream in(os_release);
  if (!in)
    return std::nullopt;
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(in, line);) {
    const std::string entry = trim(line);
    if (entry.empty() || entry.front() == '#')
      continue;
    const auto equals = entry.find('=');
    if (equals == std::string::npos)
      continue;
    // When a key is repeated, its last value wins.
    fields[entry.substr(0, equals)] = unquote(trim(std::string_view(entry).substr(equals + 1)));
  }
  // An absent key reads as an empty string here. The second trim removes blanks that stood inside
  // the quotes.
  const std::string name = trim(fields["NAME"]);
  const std::string version = trim(fields["VERSION_ID"]);
  if (name.empty() && version.empty())
    return std::nullopt;
  if (name.empty())
    return version;
  if (version.empty())
    return name;
  return name + " " + version;
}

std::optional<std::string> current_os_version() {
  // The fallback is also used when the first file opens but yields neither a name nor a version.
  if (auto found = os_version_from("/etc/os-release"))
    return found;
  return os_version_from("/usr/lib/os-release");
}

HostInfo host_info() {
  return {"linux", std::string(build_arch()), config::app_configuration().version,
          current_os_version()};
}

}  // namespace tarnwick::shell
