// Making the application's credential helper the user's global Git
// credential helper.
//
// git runs an absolute credential.helper through the shell, with the
// operation appended ("{helper} get"), and takes the value as a path only
// while it begins with "/". So the path is not wrapped in quotes but has
// every character the shell would read specially escaped with a backslash.
#include <unistd.h>

#include "detail/frame.h"
#include "tarnwick/git/accounts.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"

namespace tarnwick::git::accounts {
namespace {

// Characters the shell takes literally outside quotes.
bool plain_for_shell(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' ||
         c == '%';
}

}  // namespace

std::filesystem::path installed_credential_helper() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return executable.parent_path() / kCredentialHelperName;
}

std::optional<std::string> credential_helper_setting(const std::filesystem::path& program) {
  const std::string path = program.string();
  if (!program.is_absolute() ||
      path.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
    return std::nullopt;
  std::string value;
  for (const char c : path) {
    if (!plain_for_shell(c))
      value += '\\';
    value += c;
  }
  return value;
}

std::expected<void, GitError> enable_keychain_credential_helper(
    const std::filesystem::path& root, const std::filesystem::path& program) {
  TARNWICK_TRY(open_repository(root));
  const auto value = credential_helper_setting(program);
  std::error_code error;
  if (!value || !std::filesystem::is_regular_file(program, error) ||
      ::access(program.c_str(), X_OK) != 0)
    return std::unexpected(GitError::plain(
        "Tarnwick's Git credential helper is not installed beside the application."));
  git_config* raw = nullptr;
  TARNWICK_GIT_TRY(git_config_open_default(&raw));
  const Config config(raw);
  TARNWICK_GIT_TRY(git_config_set_string(config.get(), "credential.helper", value->c_str()));
  return {};
}

}  // namespace tarnwick::git::accounts
