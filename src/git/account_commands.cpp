// The command functions of identity and accounts: resolve the vault, then run
// the operation on its root.
#include "tarnwick/git/account_commands.h"

#include "detail/frame.h"
#include "detail/on_root.h"

namespace tarnwick::git::commands {

using detail::on_root;

// Gives the `accounts` operations a command form that takes a vault string and a registry. on_root
// does the shared work: it receives the operation as a function, followed by that operation's own
// arguments, and nothing is kept between calls. What it gives is returned unchanged, except in
// git_has_commit_identity, which reduces the identity to a yes or no.
std::expected<CommitIdentity, GitError> git_commit_identity(const std::string& vault,
                                                            const VaultRegistry& registry) {
  return on_root(vault, registry, accounts::commit_identity);
}

std::expected<bool, GitError> git_has_commit_identity(const std::string& vault,
                                                      const VaultRegistry& registry) {
  TARNWICK_TRY_ASSIGN(const auto identity, on_root(vault, registry, accounts::commit_identity));
  // Both parts must be present, so a name without an email gives false; an empty string that is
  // set still counts as present.
  return identity.name.has_value() && identity.email.has_value();
}

std::expected<RepositoryStatus, GitError> git_configure_identity(const std::string& vault,
                                                                 const std::string& name,
                                                                 const std::string& email,
                                                                 const VaultRegistry& registry) {
  // Name and email are both strings, so swapping them would compile without complaint; the order
  // must match configure_identity.
  return on_root(vault, registry, accounts::configure_identity, name, email);
}

std::expected<Account, GitError> git_account(const std::string& vault,
                                             const VaultRegistry& registry) {
  return on_root(vault, registry, accounts::account);
}

std::expected<RepositoryStatus, GitError> git_apply_account(const std::string& vault,
                                                            const Account& account,
                                                            const VaultRegistry& registry) {
  return on_root(vault, registry, accounts::apply_account, account);
}

// The result has two layers: an error, or a success that may hold no account. Testing only the
// outer one does not show that an account exists.
std::expected<std::optional<std::string>, GitError> git_credential_account(
    const std::string& vault, const VaultRegistry& registry) {
  return on_root(vault, registry, accounts::credential_account);
}

std::expected<bool, GitError> git_has_credential_helper(const std::string& vault,
                                                        const VaultRegistry& registry) {
  return on_root(vault, registry, accounts::has_credential_helper);
}

// The registry comes before `program` here, while in the other commands it is the last parameter.
// Success carries no value.
std::expected<void, GitError> git_enable_keychain_credential_helper(
    const std::string& vault, const VaultRegistry& registry, const std::filesystem::path& program) {
  return on_root(vault, registry, accounts::enable_keychain_credential_helper, program);
}

}  // namespace tarnwick::git::commands
