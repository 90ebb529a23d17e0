// How a vault's repository identifies and authenticates itself: the commit
// identity, the account settings the front end shows as one record (identity,
// the user name in origin's address, the SSH key of core.sshCommand and the
// method), the key-store account under which an HTTPS address's token is
// kept, and the Git credential helper the git command line shares with the
// application.
//
// Settings are read through the repository's layered configuration (its own
// file over the user's and the system's) and written into the repository's
// own file; only the credential helper goes into the user's global file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <git2.h>

#include "tarnwick/git/error.h"
#include "tarnwick/git/status.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::accounts {

using status::RepositoryStatus;

// How the repository reaches its remote; crosses as "sshKey",
// "httpsCredentialHelper" or "none".
enum class AuthMethod { ssh_key, https_credential_helper, none };

struct Account {
  static constexpr std::string_view json_name = "Account";

  std::optional<std::string> author_name;
  std::optional<std::string> author_email;
  std::optional<std::string> remote_username;
  std::optional<std::string> ssh_key_path;
  AuthMethod method = AuthMethod::none;

  // {"authorName", "authorEmail", "remoteUsername", "sshKeyPath", "method"}
  json::Json to_json() const;
  // An object (the four texts string, null or missing; "method" required,
  // other keys ignored) or an array of the five values in that order. The
  // method is its string, or an object whose one key is that string and whose
  // value is null.
  static std::expected<Account, std::string> from_json(const json::Json& value);
  friend bool operator==(const Account&, const Account&) = default;
};

struct CommitIdentity {
  static constexpr std::string_view json_name = "CommitIdentity";

  std::optional<std::string> name;
  std::optional<std::string> email;

  // {"name", "email"}
  json::Json to_json() const;
  friend bool operator==(const CommitIdentity&, const CommitIdentity&) = default;
};

// The configuration value of `key`, trimmed; nothing when it is missing,
// unreadable or blank.
std::optional<std::string> setting(git_config* config, const char* key);

// user.name and user.email as the repository sees them.
std::expected<CommitIdentity, GitError> commit_identity(const std::filesystem::path& root);
// Writes user.name and user.email (trimmed) into the repository's own file.
// An empty value, one beginning with "-" ("Provide a name and email address
// for Git commits.") or one holding a line break or NUL is refused with
// "missingCommitIdentity" before anything is written.
std::expected<RepositoryStatus, GitError> configure_identity(const std::filesystem::path& root,
                                                             const std::string& name,
                                                             const std::string& email);
// True when credential.helper is set at any level the repository sees.
std::expected<bool, GitError> has_credential_helper(const std::filesystem::path& root);
// The key-store account of origin's address; nothing without origin, without
// a readable address or for an address that has none.
std::expected<std::optional<std::string>, GitError> credential_account(
    const std::filesystem::path& root);

// The account settings read from the configuration; origin's user name with
// its percent-encoding undone, as `with_username` took it.
std::expected<Account, GitError> account(const std::filesystem::path& root);
// Writes the identity (when both parts are given), then the method's
// settings: core.sshCommand for "sshKey", credential.useHttpPath and origin's
// address with the user name for "httpsCredentialHelper". Every value is
// checked before the first write. Nothing is ever removed.
std::expected<RepositoryStatus, GitError> apply_account(const std::filesystem::path& root,
                                                        const Account& settings);

// `ssh -i "{path}" -o IdentitiesOnly=yes`, with \, ", $ and ` in the path
// backslash-escaped the way sh reads them inside double quotes; nothing for
// a path holding a line break or a NUL, which no shell quoting carries.
std::optional<std::string> ssh_command_for(std::string_view key_path);

// An http(s) address with `user` as its user information, replacing any it
// had (a password included): "{scheme}://{user}@{host}{path}". The user is
// percent-encoded (everything but RFC 3986's unreserved characters), so "@",
// ":", "/" or "#" in it never change the host. Nothing for other addresses.
std::optional<std::string> with_username(std::string_view address, std::string_view user);

// The user name percent-encoded as `with_username` writes it.
std::string percent_encoded_user(std::string_view user);

// The private key file core.sshCommand names ("~/" from HOME, or
// USERPROFILE), when that file exists.
std::optional<std::string> ssh_key_for(git_repository* repository);

// The key file after the first "-i " of an SSH command: a double-quoted path
// (with \\, \", \$ and \` read as the characters they escape) or the text up
// to the first space.
std::optional<std::string> key_path_in(std::string_view command);

// "git:{host}" or "git:{user}@{host}" for an http(s) address (the host with
// its port, a password in the address dropped); nothing for other addresses.
std::optional<std::string> credential_account_for(std::string_view address);

// The file name of the credential helper program.
inline constexpr std::string_view kCredentialHelperName = "git-credential-tarnwick";

// The credential helper installed beside the running executable.
std::filesystem::path installed_credential_helper();

// The value credential.helper takes for the helper at `program`: its absolute
// path with every character sh would treat specially backslash-escaped, so
// git still sees an absolute path and the shell it runs reads it back whole.
// Nothing for a relative path or one holding a line break or NUL.
std::optional<std::string> credential_helper_setting(const std::filesystem::path& program);

// Opens the repository (its error answered) and drops it; then makes the
// helper at `program` the user's global credential.helper. A helper that is
// not an executable file is refused before anything is written.
std::expected<void, GitError> enable_keychain_credential_helper(
    const std::filesystem::path& root, const std::filesystem::path& program);

}  // namespace tarnwick::git::accounts
