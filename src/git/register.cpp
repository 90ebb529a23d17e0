// Binding of the repository, staging and commit commands to the command
// table. Every Git command is asynchronous: it runs as one task on the
// blocking pool and answers RepositoryStatus (a boolean for
// "git_is_repository") or GitError.
#include "tarnwick/command/table.h"
#include "tarnwick/git/account_commands.h"
#include "tarnwick/git/branch_commands.h"
#include "tarnwick/git/commands.h"
#include "tarnwick/git/history_commands.h"
#include "tarnwick/git/remote_commands.h"
#include "tarnwick/git/stash_worktree_commands.h"

namespace tarnwick::git::commands {

// Fills the command table with the Git commands that work on the repository itself, its staging
// area and its commits, then has the other registration functions add their groups to the same
// table. Each entry pairs a command name with a function and with descriptors saying where its
// parameters come from: named arguments, or shared state such as the vault registry. Descriptors
// are matched to parameters by position, so their order must follow the function's signature.
void register_git_commands(command::CommandTable& table) {
  using command::Arg;
  using command::OptionalArg;
  using command::State;
  const Arg<std::string> vault{"vault"};
  const State<VaultRegistry> registry{"registry"};
  const Arg<Paths> paths{"paths"};
  const Arg<std::string> message{"message"};

  table.add_async("git_is_repository", &git_is_repository, vault, registry);
  table.add_async("git_status", &git_status, vault, registry);
  table.add_async("git_initialize", &git_initialize, vault, registry);
  table.add_async("git_stage", &git_stage, vault, paths, registry);
  table.add_async("git_stage_all", &git_stage_all, vault, registry);
  table.add_async("git_unstage", &git_unstage, vault, paths, registry);
  table.add_async("git_unstage_all", &git_unstage_all, vault, registry);
  table.add_async("git_restore_tracked_changes", &git_restore_tracked_changes, vault, paths,
                  registry);
  // Wrapped in a lambda because the command needs the application handle, from which it builds the
  // trash callback that the underlying function expects.
  table.add_async(
      "git_remove_untracked_files",
      [](platform::App& app, const std::string& vault_id, const Paths& requested,
         const VaultRegistry& vaults) {
        // Holds the application by reference, so the callback must not be kept beyond the
        // application's lifetime.
        staging::Trash trash = [&app](const std::filesystem::path& path) {
          return app.desktop().trash(path);
        };
        return git_remove_untracked_files(vault_id, requested, vaults, trash);
      },
      command::AppHandle{}, vault, paths, registry);
  // Same type as the shared paths descriptor, but the caller sends this list under the name
  // patterns.
  table.add_async("git_append_to_gitignore", &git_append_to_gitignore, vault,
                  Arg<Paths>{"patterns"}, registry);
  table.add_async("git_commit_staged", &git_commit_staged, vault, message, registry);
  table.add_async("git_commit_all", &git_commit_all, vault, message, registry);
  table.add_async("git_commit_empty", &git_commit_empty, vault, message, registry);
  // Unlike the other commit commands, amending accepts a call without a message.
  table.add_async("git_amend_last_commit", &git_amend_last_commit, vault,
                  OptionalArg<std::string>{"message"}, registry);
  register_stash_worktree_commands(table);
  register_branch_commands(table);
  register_history_commands(table);
  register_remote_commands(table);
  register_account_commands(table);
}

}  // namespace tarnwick::git::commands
