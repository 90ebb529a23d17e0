// Binding of the stash, worktree and submodule commands to the command table;
// all asynchronous, each answering its record or GitError.
#include "tarnwick/command/table.h"
#include "tarnwick/git/stash_worktree_commands.h"

namespace tarnwick::git::commands {

// Adds the stash, worktree and submodule commands to the command table. Each takes a vault and the
// registry, with further arguments between them in the order of the function's parameters.
void register_stash_worktree_commands(command::CommandTable& table) {
  using command::Arg;
  using command::OptionalArg;
  using command::State;
  const Arg<std::string> vault{"vault"};
  const State<VaultRegistry> registry{"registry"};
  const Arg<std::string> identifier{"identifier"};
  const Arg<std::string> path{"path"};

  table.add_async("git_stashes", &git_stashes, vault, registry);
  // An absent stagedOnly is accepted and can be told apart from false, while includeUntracked must
  // be sent.
  table.add_async("git_create_stash", &git_create_stash, vault, OptionalArg<std::string>{"message"},
                  Arg<bool>{"includeUntracked"}, OptionalArg<bool>{"stagedOnly"}, registry);
  table.add_async("git_apply_stash", &git_apply_stash, vault, identifier,
                  Arg<bool>{"dropAfterApply"}, registry);
  table.add_async("git_drop_stash", &git_drop_stash, vault, identifier, registry);
  table.add_async("git_worktrees", &git_worktrees, vault, registry);
  // Destination and branch are both strings, so their order here is all that keeps them from being
  // exchanged.
  table.add_async("git_add_worktree", &git_add_worktree, vault, Arg<std::string>{"destination"},
                  Arg<std::string>{"branch"}, Arg<bool>{"createBranch"}, registry);
  table.add_async("git_remove_worktree", &git_remove_worktree, vault, path, Arg<bool>{"force"},
                  registry);
  table.add_async("git_worktree_handle", &git_worktree_handle, vault, path, registry);
  table.add_async("git_submodules", &git_submodules, vault, registry);
  // The path is optional here, so it has its own descriptor and cannot share the required one
  // above.
  table.add_async("git_update_submodules", &git_update_submodules, vault,
                  OptionalArg<std::string>{"path"}, registry);
}

}  // namespace tarnwick::git::commands
