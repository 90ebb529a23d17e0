// The SSH key of a repository's configuration and the key-store account of
// an HTTPS address.
#include "tarnwick/git/accounts.h"

#include <cstdlib>
#include <filesystem>

#include "detail/text.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::accounts {
namespace {

using Config = Handle<git_config, git_config_free>;

// The characters a backslash escapes inside double quotes, as sh reads them.
bool escapable(char c) {
  return c == '\\' || c == '"' || c == '$' || c == '`';
}

std::optional<std::string> home_folder() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(name))
      return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> key_path_in(std::string_view command) {
  const auto flag = command.find("-i ");
  if (flag == std::string_view::npos)
    return std::nullopt;
  std::string_view rest = command.substr(flag + 3);
  rest = rest.substr(0, rest.find("-i "));
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t\r\n\f\v"), rest.size()));

  std::string path;
  if (rest.starts_with('"')) {
    for (std::size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size() && escapable(rest[i + 1]))
        ++i;
      path += rest[i];
    }
  } else {
    path = std::string(rest.substr(0, rest.find(' ')));
  }
  if (path.empty())
    return std::nullopt;
  return path;
}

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
    if (const auto home = home_folder())
      path = utf8::lossy((std::filesystem::path(*home) / path->substr(2)).string());
  }
  std::error_code error;
  if (!std::filesystem::exists(*path, error) || error)
    return std::nullopt;
  return path;
}

std::optional<std::string> credential_account_for(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos || scheme_end < 4 ||
      !address.substr(0, scheme_end).starts_with("http"))
    return std::nullopt;
  std::string_view authority = address.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  if (authority.empty())
    return std::nullopt;
  std::string_view host = authority;
  std::string_view user;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    host = authority.substr(at + 1);
    user = authority.substr(0, at);
    user = user.substr(0, user.find(':'));
  }
  if (host.empty())
    return std::nullopt;
  if (!user.empty())
    return "git:" + std::string(user) + "@" + std::string(host);
  return "git:" + std::string(host);
}

}  // namespace tarnwick::git::accounts
