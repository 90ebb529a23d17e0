// Binding of the history, blame, diff, hunk, patch and restore commands to the
// command table; all asynchronous, each answering its record or GitError.
#include "tarnwick/command/table.h"
#include "tarnwick/git/history_commands.h"

namespace tarnwick::git::commands {

// Adds the read commands for history, blame, file contents and diffs to the command table,
// followed by those that stage, discard, patch or restore changes. Many come in variants that
// differ only in what they compare: a staged flag, a single reference, or a from and to pair. The
// shared descriptors keep the argument names the same across those variants.
void register_history_commands(command::CommandTable& table) {
  using command::Arg;
  using command::OptionalArg;
  using command::State;
  const Arg<std::string> vault{"vault"};
  const State<VaultRegistry> registry{"registry"};
  const Arg<std::string> path{"path"};

  // Limit and skip have the same type, so exchanging them would compile and silently swap their
  // meaning; only refs may be left out.
  table.add_async("git_history", &git_history, vault, Arg<std::uint64_t>{"limit"},
                  Arg<std::uint64_t>{"skip"}, OptionalArg<std::vector<std::string>>{"refs"},
                  registry);
  table.add_async("git_file_history", &git_file_history, vault, path, Arg<std::uint64_t>{"limit"},
                  registry);
  table.add_async("git_blame", &git_blame, vault, path, registry);
  table.add_async("git_base_ref", &git_base_ref, vault, registry);

  const Arg<std::string> reference{"reference"};
  const Arg<std::string> header{"header"};
  const Arg<bool> staged{"staged"};
  table.add_async("git_file_contents", &git_file_contents, vault, path, reference, registry);
  table.add_async("git_index_contents", &git_index_contents, vault, path, registry);
  // Left and right are names of their own because neither side is the single reference other
  // commands use.
  table.add_async("git_merge_base", &git_merge_base, vault, Arg<std::string>{"left"},
                  Arg<std::string>{"right"}, registry);
  table.add_async("git_prose_versions", &git_prose_versions, vault, path, staged, registry);
  table.add_async("git_prose_versions_in_revision", &git_prose_versions_in_revision, vault, path,
                  reference, registry);
  // The staged flag is required here, while the revision variant below takes a reference in its
  // place.
  table.add_async("git_diff", &git_diff, vault, path, staged, registry);
  table.add_async("git_diff_in_revision", &git_diff_in_revision, vault, path, reference, registry);
  table.add_async("git_diff_between", &git_diff_between, vault, path, Arg<std::string>{"from"},
                  Arg<std::string>{"to"}, registry);
  table.add_async("git_files_changed", &git_files_changed, vault, reference, registry);
  table.add_async("git_files_changed_between", &git_files_changed_between, vault,
                  Arg<std::string>{"from"}, Arg<std::string>{"to"}, registry);
  table.add_async("git_commit_stats", &git_commit_stats, vault, reference, registry);
  table.add_async("git_commit_patch", &git_commit_patch, vault, reference, registry);
  // The three hunk commands take the same arguments, with the header telling which hunk of the
  // path is meant.
  table.add_async("git_stage_hunk", &git_stage_hunk, vault, path, header, registry);
  table.add_async("git_unstage_hunk", &git_unstage_hunk, vault, path, header, registry);
  table.add_async("git_discard_hunk", &git_discard_hunk, vault, path, header, registry);
  // The path is sent beside the patch, and toIndex chooses between the index and the working tree.
  table.add_async("git_apply_patch", &git_apply_patch, vault, path, Arg<std::string>{"patch"},
                  Arg<bool>{"toIndex"}, registry);
  table.add_async("git_restore", &git_restore, vault, Arg<Paths>{"paths"}, reference, registry);
}

}  // namespace tarnwick::git::commands
