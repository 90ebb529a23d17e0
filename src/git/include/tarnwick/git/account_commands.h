// The Git command functions of identity, accounts, credentials and SSH keys.
// Each vault command turns the vault id into the vault root through the
// registry (an FsError becomes a GitError without kind) and hands the root to
// its operation, whose answer it returns unchanged. The account name of an
// address and the SSH key commands need no vault.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "tarnwick/git/accounts.h"
#include "tarnwick/git/error.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::git::commands {

using accounts::Account;
using accounts::CommitIdentity;
using status::RepositoryStatus;
using vault::VaultRegistry;

std::expected<CommitIdentity, GitError> git_commit_identity(const std::string& vault,
                                                            const VaultRegistry& registry);
std::expected<bool, GitError> git_has_commit_identity(const std::string& vault,
                                                      const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_configure_identity(const std::string& vault,
                                                                 const std::string& name,
                                                                 const std::string& email,
                                                                 const VaultRegistry& registry);
std::expected<Account, GitError> git_account(const std::string& vault,
                                             const VaultRegistry& registry);
std::expected<RepositoryStatus, GitError> git_apply_account(const std::string& vault,
                                                            const Account& account,
                                                            const VaultRegistry& registry);
std::expected<std::optional<std::string>, GitError> git_credential_account(
    const std::string& vault, const VaultRegistry& registry);
std::expected<bool, GitError> git_has_credential_helper(const std::string& vault,
                                                        const VaultRegistry& registry);
// Makes the helper at `program` (the one beside the executable, for the
// command) the user's global credential helper.
std::expected<void, GitError> git_enable_keychain_credential_helper(
    const std::string& vault, const VaultRegistry& registry,
    const std::filesystem::path& program = accounts::installed_credential_helper());

// Binds the commands above and "git_credential_account_for_url",
// "git_available_ssh_keys" and "git_generate_ssh_key" (all asynchronous).
void register_account_commands(command::CommandTable& table);

}  // namespace tarnwick::git::commands
