// A vault's identity and account settings in its repository's configuration:
// read through the layered configuration, written into the repository's own
// file.
#include "detail/frame.h"
#include "detail/remote_steps.h"
#include "detail/text.h"
#include "tarnwick/git/accounts.h"
#include "tarnwick/git/handles.h"
#include "tarnwick/git/repository.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::accounts {
namespace {

constexpr const char* kMissingIdentity = "Provide a name and email address for Git commits.";

// The returned Config takes over the raw handle. It covers the configuration levels together, so a
// read can be answered by the user's global file when the repository's own has no value.
std::expected<Config, GitError> configuration_of(git_repository* repository) {
  git_config* raw = nullptr;
  TARNWICK_GIT_TRY(git_repository_config(&raw, repository));
  return Config(raw);
}

// Present and not blank once trimmed.
std::optional<std::string> given(const std::optional<std::string>& text) {
  // Absent and blank are treated alike here, which lets apply_account skip a form field left empty
  // instead of refusing it.
  if (!text)
    return std::nullopt;
  const std::string_view trimmed = detail::trim(*text);
  if (trimmed.empty())
    return std::nullopt;
  return std::string(trimmed);
}

bool holds_line_break_or_nul(std::string_view text) {
  // The length 3 is needed because a view built from the bare literal would end at its NUL and
  // search for the two line breaks only.
  return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

// The trimmed identity, or its refusal.
struct Identity {
  std::string name, email;
};
std::expected<Identity, GitError> checked_identity(const std::string& name,
                                                   const std::string& email) {
  // Trimming comes first, so a name of spaces alone turns empty and is refused below, and the
  // trimmed text is what gets stored.
  Identity identity{std::string(detail::trim(name)), std::string(detail::trim(email))};
  for (const std::string& part : {identity.name, identity.email}) {
    // A leading dash is refused with the same message as an empty part.
    if (part.empty() || part.starts_with('-'))
      return std::unexpected(
          GitError::of_kind(GitErrorKind::missing_commit_identity, kMissingIdentity));
    // write_identity passes these texts on as C strings, so a NUL inside one would cut off the
    // rest of the value.
    if (holds_line_break_or_nul(part))
      return std::unexpected(GitError::of_kind(
          GitErrorKind::missing_commit_identity,
          "A Git name or email address cannot hold a line break or a NUL character."));
  }
  return identity;
}

// Expects an identity that has passed checked_identity. The name is written first, and an error
// there returns before the email is touched.
std::expected<void, GitError> write_identity(git_config* config, const Identity& identity) {
  TARNWICK_GIT_TRY(git_config_set_string(config, "user.name", identity.name.c_str()));
  TARNWICK_GIT_TRY(git_config_set_string(config, "user.email", identity.email.c_str()));
  return {};
}

// Origin's address, when origin exists and its address reads as UTF-8.
std::optional<std::string> origin_url(git_repository* repository) {
  auto origin = detail::lookup_remote(repository, "origin");
  if (!origin)
    return std::nullopt;
  // The pointer belongs to the remote, which is freed on return, so the address is copied into the
  // result. It is null for a remote without an address.
  const char* url = git_remote_url(origin->get());
  if (url == nullptr || !utf8::is_valid(url))
    return std::nullopt;
  return std::string(url);
}

// Gives 0 to 15 for a hex digit in either case and -1 for other characters. decoded_user tests for
// the -1 before it does arithmetic with the result.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The user name as written before it was percent-encoded, so that applying
// the account read back writes the same address again. A text that does not
// decode to UTF-8 stays as written.
std::string decoded_user(std::string_view user) {
  std::string out;
  for (std::size_t i = 0; i < user.size(); ++i) {
    // Both digits must lie inside the text, so a "%" or "%4" at the very end is copied as it
    // stands, as is a "%" before anything but two hex digits.
    if (user[i] == '%' && i + 2 < user.size() && hex_value(user[i + 1]) >= 0 &&
        hex_value(user[i + 2]) >= 0) {
      // For "a%40b" the digits give 4 * 16 + 0 = 64, which is "@", so the result is "a@b".
      out += static_cast<char>(hex_value(user[i + 1]) * 16 + hex_value(user[i + 2]));
      // Steps over the two digits; the loop's own increment steps over the percent sign.
      i += 2;
    } else {
      out += user[i];
    }
  }
  // The choice is made for the whole text: "%FF" decodes to a lone byte that is not UTF-8, so the
  // result is "%FF" again, and other escapes beside it stay encoded too. A decoded NUL has the
  // same effect.
  if (!utf8::is_valid(out) || out.find('\0') != std::string::npos)
    return std::string(user);
  return out;
}

// The user before the first "@" of the address's authority, unless it is
// empty or carries a password; percent-encoding undone.
std::optional<std::string> user_in(std::string_view url) {
  const auto scheme_end = url.find("://");
  // An address without a scheme, such as the "git@host:path" form, yields no user name here.
  if (scheme_end == std::string_view::npos)
    return std::nullopt;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  const auto at = authority.find('@');
  if (at == std::string_view::npos)
    return std::nullopt;
  const std::string_view user = authority.substr(0, at);
  if (user.empty() || user.find(':') != std::string_view::npos)
    return std::nullopt;
  return decoded_user(user);
}

// The order of the tests sets the priority: a configured key means ssh_key even when origin has an
// HTTPS address. Without a key the address decides, and with neither the method is none.
AuthMethod method_of(const std::optional<std::string>& key_path,
                     const std::optional<std::string>& url) {
  if (key_path)
    return AuthMethod::ssh_key;
  if (!url || url->size() < 4)
    return AuthMethod::none;
  if (url->starts_with("git@") || url->starts_with("ssh://"))
    return AuthMethod::ssh_key;
  // The prefix covers both http and https addresses.
  if (url->starts_with("http"))
    return AuthMethod::https_credential_helper;
  return AuthMethod::none;
}

}  // namespace

// Reads one value through the configuration levels and trims it. A missing key, a failed read and
// a blank value all come back as nullopt, so callers cannot tell them apart.
std::optional<std::string> setting(git_config* config, const char* key) {
  OwnedBuf value;
  if (git_config_get_string_buf(value.out(), config, key) < 0) {
    // An unset key is an ordinary outcome here, so libgit2's stored error is cleared and a later
    // report cannot pick up its message.
    git_error_clear();
    return std::nullopt;
  }
  const std::string_view trimmed = detail::trim(value.view());
  if (trimmed.empty())
    return std::nullopt;
  // The trimmed view points into the buffer, which is released on return, hence the copy.
  return std::string(trimmed);
}

std::expected<CommitIdentity, GitError> commit_identity(const std::filesystem::path& root) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  TARNWICK_TRY_ASSIGN(auto config, configuration_of(repository.get()));
  return CommitIdentity{setting(config.get(), "user.name"), setting(config.get(), "user.email")};
}

std::expected<RepositoryStatus, GitError> configure_identity(const std::filesystem::path& root,
                                                             const std::string& name,
                                                             const std::string& email) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  // The identity is checked before the configuration is opened, so a refused name or email leaves
  // the configuration as it was.
  TARNWICK_TRY_ASSIGN(const auto identity, checked_identity(name, email));
  TARNWICK_TRY_ASSIGN(auto config, configuration_of(repository.get()));
  TARNWICK_TRY(write_identity(config.get(), identity));
  return status::status_of(repository.get());
}

std::expected<bool, GitError> has_credential_helper(const std::filesystem::path& root) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  TARNWICK_TRY_ASSIGN(auto config, configuration_of(repository.get()));
  // A helper set in the user's global configuration counts as well, while a blank value does not.
  return setting(config.get(), "credential.helper").has_value();
}

std::expected<std::optional<std::string>, GitError> credential_account(
    const std::filesystem::path& root) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  const auto url = origin_url(repository.get());
  // A repository without a usable origin is not an error: the outer result succeeds and holds an
  // empty optional. An origin that is not an HTTP address ends the same way through
  // credential_account_for; user ann at host gives "git:ann@host".
  if (!url)
    return std::optional<std::string>{};
  return credential_account_for(*url);
}

// Rebuilds the account from what Git itself stores. Only failing to open the repository or its
// configuration is an error; anything else that is missing leaves its field empty.
std::expected<Account, GitError> account(const std::filesystem::path& root) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));
  TARNWICK_TRY_ASSIGN(auto config, configuration_of(repository.get()));
  Account out;
  if (const auto command = setting(config.get(), "core.sshCommand"))
    out.ssh_key_path = key_path_in(*command);
  const auto url = origin_url(repository.get());
  if (url)
    out.remote_username = user_in(*url);
  // Needs the key path and origin's address, so it has to follow both lookups above.
  out.method = method_of(out.ssh_key_path, url);
  out.author_name = setting(config.get(), "user.name");
  out.author_email = setting(config.get(), "user.email");
  return out;
}

std::expected<RepositoryStatus, GitError> apply_account(const std::filesystem::path& root,
                                                        const Account& settings) {
  TARNWICK_TRY_ASSIGN(auto repository, open_repository(root));

  // Everything is checked before the first write.
  std::optional<Identity> identity;
  const auto name = given(settings.author_name);
  const auto email = given(settings.author_email);
  // The identity is written only as a pair. With just one of the two given, neither is changed and
  // no error is raised.
  if (name && email) {
    TARNWICK_TRY_ASSIGN(auto checked, checked_identity(*name, *email));
    identity = std::move(checked);
  }
  std::optional<std::string> ssh_command;
  if (settings.method == AuthMethod::ssh_key) {
    // Without a key path the ssh_key method leaves core.sshCommand as it is.
    if (const auto key = given(settings.ssh_key_path)) {
      ssh_command = ssh_command_for(*key);
      if (!ssh_command)
        return std::unexpected(
            GitError::plain("An SSH key path cannot hold a line break or a NUL character."));
    }
  }
  std::optional<std::string> new_origin;
  if (settings.method == AuthMethod::https_credential_helper) {
    const auto user = given(settings.remote_username);
    const auto url = origin_url(repository.get());
    if (user && url)
      new_origin = with_username(*url, *user);
  }

  TARNWICK_TRY_ASSIGN(auto config, configuration_of(repository.get()));
  if (identity)
    TARNWICK_TRY(write_identity(config.get(), *identity));
  if (ssh_command)
    TARNWICK_GIT_TRY(git_config_set_string(config.get(), "core.sshCommand", ssh_command->c_str()));
  if (settings.method == AuthMethod::https_credential_helper) {
    // With this setting Git includes the repository's path in what it asks a credential helper, so
    // repositories on one host can be told apart.
    TARNWICK_GIT_TRY(git_config_set_bool(config.get(), "credential.useHttpPath", 1));
    if (new_origin)
      TARNWICK_GIT_TRY(git_remote_set_url(repository.get(), "origin", new_origin->c_str()));
  }
  return status::status_of(repository.get());
}

}  // namespace tarnwick::git::accounts
