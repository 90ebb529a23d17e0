// Binding of the identity, account, credential and SSH key commands to the
// command table; all asynchronous.
#include "tarnwick/command/table.h"
#include "tarnwick/git/account_commands.h"
#include "tarnwick/git/ssh_keys.h"

namespace tarnwick::git::commands {

// Adds the commands for commit identity, accounts, credential helpers and SSH keys to the command
// table. Most of them take a vault and the registry, since they concern one repository, while the
// URL lookup and the SSH key commands take neither and bind straight to the accounts functions.
void register_account_commands(command::CommandTable& table) {
  using command::Arg;
  using command::State;
  const Arg<std::string> vault{"vault"};
  const State<VaultRegistry> registry{"registry"};

  table.add_async("git_commit_identity", &git_commit_identity, vault, registry);
  table.add_async("git_has_commit_identity", &git_has_commit_identity, vault, registry);
  table.add_async("git_configure_identity", &git_configure_identity, vault,
                  Arg<std::string>{"name"}, Arg<std::string>{"email"}, registry);
  table.add_async("git_account", &git_account, vault, registry);
  table.add_async("git_apply_account", &git_apply_account, vault, Arg<Account>{"account"},
                  registry);
  table.add_async("git_credential_account", &git_credential_account, vault, registry);
  // Needs only the URL, so it can be called before any vault is involved.
  table.add_async(
      "git_credential_account_for_url",
      [](const std::string& url) { return accounts::credential_account_for(url); },
      Arg<std::string>{"url"});
  table.add_async("git_has_credential_helper", &git_has_credential_helper, vault, registry);
  // The lambda gives the table a callable with exactly these two parameters and forwards them
  // unchanged.
  table.add_async(
      "git_enable_keychain_credential_helper",
      [](const std::string& vault_id, const VaultRegistry& vaults) {
        return git_enable_keychain_credential_helper(vault_id, vaults);
      },
      vault, registry);
  table.add_async("git_available_ssh_keys", &accounts::available_ssh_keys);
  // Both arguments are strings, so swapping the two descriptors would still compile and would
  // exchange name and comment.
  table.add_async("git_generate_ssh_key", &accounts::generate_ssh_key, Arg<std::string>{"name"},
                  Arg<std::string>{"comment"});
}

}  // namespace tarnwick::git::commands
