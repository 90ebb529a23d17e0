// Binding of the branch, tag, reset, merge and conflict commands to the
// command table; all asynchronous, each answering its record or GitError.
#include "tarnwick/command/table.h"
#include "tarnwick/git/branch_commands.h"

namespace tarnwick::git::commands {

// Adds the commands for branches, tags, reset, cherry-pick, revert, merge, rebase and conflicts to
// the command table. Descriptors used by several commands are built once at the top and passed
// again to each, while arguments special to one command are written in place. Position ties a
// descriptor to its parameter, and the quoted text is the name the caller uses.
void register_branch_commands(command::CommandTable& table) {
  using command::Arg;
  using command::OptionalArg;
  using command::State;
  const Arg<std::string> vault{"vault"};
  const State<VaultRegistry> registry{"registry"};
  const Arg<std::string> name{"name"};
  const Arg<std::string> reference{"reference"};
  const Arg<bool> force{"force"};

  table.add_async("git_branches", &git_branches, vault, registry);
  // The start point may be left out, but checkout must be sent, even when it is false.
  table.add_async("git_create_branch", &git_create_branch, vault, name,
                  OptionalArg<std::string>{"startPoint"}, Arg<bool>{"checkout"}, registry);
  table.add_async("git_delete_branch", &git_delete_branch, vault, name, force, registry);
  // Uses two names of its own instead of the shared one, and the old name must come first because
  // both are strings.
  table.add_async("git_rename_branch", &git_rename_branch, vault, Arg<std::string>{"oldName"},
                  Arg<std::string>{"newName"}, registry);
  table.add_async("git_checkout_branch", &git_checkout_branch, vault, name, force, registry);
  table.add_async("git_checkout_detached", &git_checkout_detached, vault, reference, registry);
  table.add_async("git_checkout_remote_branch", &git_checkout_remote_branch, vault, name, registry);
  table.add_async("git_tags", &git_tags, vault, registry);
  // Message and target are independently optional, so a caller may give a target without a
  // message.
  table.add_async("git_create_tag", &git_create_tag, vault, name,
                  OptionalArg<std::string>{"message"}, OptionalArg<std::string>{"target"},
                  registry);
  table.add_async("git_delete_tag", &git_delete_tag, vault, name, registry);
  // The mode travels as plain text, so the table does not restrict it to particular values.
  table.add_async("git_reset", &git_reset, vault, reference, Arg<std::string>{"mode"}, registry);
  table.add_async("git_cherry_pick", &git_cherry_pick, vault, reference, registry);
  table.add_async("git_revert_commit", &git_revert_commit, vault, reference, registry);

  const Arg<std::string> path{"path"};
  table.add_async("git_merge", &git_merge, vault, reference, registry);
  table.add_async("git_rebase", &git_rebase, vault, reference, registry);
  // Takes an optional message for continuing, whereas aborting below needs nothing but the vault.
  table.add_async("git_continue_operation", &git_continue_operation, vault,
                  OptionalArg<std::string>{"message"}, registry);
  table.add_async("git_abort_operation", &git_abort_operation, vault, registry);
  table.add_async("git_conflict_versions", &git_conflict_versions, vault, path, registry);
  // This command takes a resolution as text, while the next takes the full contents to write for
  // the same path.
  table.add_async("git_resolve_conflict", &git_resolve_conflict, vault, path,
                  Arg<std::string>{"resolution"}, registry);
  table.add_async("git_write_resolved_file", &git_write_resolved_file, vault, path,
                  Arg<std::string>{"contents"}, registry);
}

}  // namespace tarnwick::git::commands
