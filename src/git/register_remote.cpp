// Binding of the remote, fetch, pull, push and clone commands to the command
// table; all asynchronous, each answering its record or GitError.
#include "tarnwick/command/table.h"
#include "tarnwick/git/remote_commands.h"

namespace tarnwick::git::commands {

// Adds the commands for remotes, fetch, pull, push, remote tags and cloning to the command table.
// The shared remote descriptor is optional, so a caller may leave the choice of remote to the
// operation. The shared name descriptor is not always a remote: for the two remote deletions it
// names the branch or tag, and the remote is sent separately.
void register_remote_commands(command::CommandTable& table) {
  using command::Arg;
  using command::OptionalArg;
  using command::State;
  const Arg<std::string> vault{"vault"};
  const State<VaultRegistry> registry{"registry"};
  const Arg<std::string> name{"name"};
  const Arg<std::string> url{"url"};
  const OptionalArg<std::string> remote{"remote"};

  table.add_async("git_remotes", &git_remotes, vault, registry);
  table.add_async("git_add_remote", &git_add_remote, vault, name, url, registry);
  // The fetch address is required and the push address optional, under names that keep the two
  // apart.
  table.add_async("git_update_remote", &git_update_remote, vault, name,
                  Arg<std::string>{"fetchUrl"}, OptionalArg<std::string>{"pushUrl"}, registry);
  table.add_async("git_remove_remote", &git_remove_remote, vault, name, registry);
  table.add_async("git_configure_remote", &git_configure_remote, vault, url, registry);
  table.add_async("git_verify_remote_url", &git_verify_remote_url, vault, url, registry);
  table.add_async("git_fetch", &git_fetch, vault, remote, registry);
  // Sent as text and parsed by git_pull, so an unknown strategy is reported by the command and not
  // by the table.
  table.add_async("git_pull", &git_pull, vault, Arg<std::string>{"strategy"}, registry);
  table.add_async("git_push", &git_push, vault, remote, OptionalArg<std::string>{"branch"},
                  Arg<bool>{"forceWithLease"}, registry);
  table.add_async("git_push_branches", &git_push_branches, vault,
                  Arg<std::vector<std::string>>{"branches"}, remote, registry);
  table.add_async("git_delete_remote_branch", &git_delete_remote_branch, vault, name, remote,
                  registry);
  table.add_async("git_remote_tags", &git_remote_tags, vault, remote, registry);
  table.add_async("git_push_tags", &git_push_tags, vault, remote, registry);
  table.add_async("git_delete_remote_tag", &git_delete_remote_tag, vault, name, remote, registry);
  table.add_async("git_clone", &git_clone, vault, url, registry);
  // Takes no vault, unlike git_clone above. The lambda receives the registry as a mutable
  // reference and puts the application first, as git_clone_into expects.
  table.add_async(
      "git_clone_into",
      [](const std::string& address, platform::App& app, VaultRegistry& vaults) {
        return git_clone_into(app, address, vaults);
      },
      url, command::AppHandle{}, State<VaultRegistry>{"registry"});
}

}  // namespace tarnwick::git::commands
