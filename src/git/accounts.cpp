// The SSH key a repository's configuration names.
#include "tarnwick/git/accounts.h"

#include <cstdlib>
#include <filesystem>

#include "detail/text.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::accounts {
namespace {

std::optional<std::string> home_folder() {
  // HOME wins when both are set; USERPROFILE serves Windows, where HOME is often missing.
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(name))
      return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

// Every failure on the way gives nullopt, so the caller gets either a path that exists or nothing.
std::optional<std::string> ssh_key_for(git_repository* repository) {
  git_config* raw = nullptr;
  if (git_repository_config(&raw, repository) < 0)
    return std::nullopt;
  const Config config(raw);
  OwnedBuf value;
  if (git_config_get_string_buf(value.out(), config.get(), "core.sshCommand") < 0)
    return std::nullopt;
  const std::string_view command = detail::trim(value.view());
  if (command.empty())
    return std::nullopt;
  auto path = key_path_in(command);
  if (!path)
    return std::nullopt;
  if (path->starts_with("~/")) {
    // substr(2) drops the "~/", leaving a relative path to join to the home folder. When no home
    // folder is known, the path keeps its tilde.
    if (const auto home = home_folder())
      path = utf8::lossy((std::filesystem::path(*home) / path->substr(2)).string());
  }
  std::error_code error;
  // The error_code form reports a failed lookup without throwing, and such a failure counts as no
  // key.
  if (!std::filesystem::exists(*path, error) || error)
    return std::nullopt;
  return path;
}

}  // namespace tarnwick::git::accounts
