// The vault file commands in the command table, all synchronous but the
// text write.
#include "tarnwick/command/table.h"
#include "tarnwick/fs/commands/commands.h"

namespace tarnwick::fs {

// Ties each command name to its handler, with descriptors that say where the handler's parameters
// come from: shared state, the application handle or a named argument of the call. The descriptors
// follow the order of the handler's parameters, so a changed signature needs the same change here.
void register_fs_commands(command::CommandTable& table) {
  using command::AppHandle;
  using command::Arg;
  using command::OptionalArg;
  using command::State;
  using Text = Arg<std::string>;
  const State<VaultRegistry> registry{"registry"};
  // Bound for the commands that change the vault, which note their own changes there; the commands
  // that only read go without it.
  const State<RecentWrites> recent{"recent"};

  table.add_sync("fs_read_text", fs_read_text, registry, Text{"vault"}, Text{"path"});
  table.add_sync("fs_read_texts", fs_read_texts, registry, Text{"vault"},
                 Arg<std::vector<std::string>>{"paths"});
  table.add_sync("fs_read_binary", fs_read_binary, registry, Text{"vault"}, Text{"path"});
  // Off the main thread: a write waits for its data to reach the disk, and
  // writes asked for together share that wait.
  table.add_async("fs_write_text", fs_write_text, registry, recent, Text{"vault"}, Text{"path"},
                  Text{"contents"});
  table.add_sync("fs_write_binary", fs_write_binary, registry, recent, Text{"vault"}, Text{"path"},
                 Text{"contents"});
  table.add_sync("fs_create_directory", fs_create_directory, registry, recent, Text{"vault"},
                 Text{"path"});

  // The path may be left out: the handler takes an optional and passes its absence on to the
  // lookup.
  table.add_sync("fs_list", fs_list, registry, Text{"vault"}, OptionalArg<std::string>{"path"});
  table.add_sync("fs_list_all", fs_list_all, registry, Text{"vault"},
                 OptionalArg<std::string>{"path"});
  table.add_sync("fs_stat", fs_stat, registry, Text{"vault"}, Text{"path"});
  table.add_sync("fs_exists", fs_exists, registry, Text{"vault"}, Text{"path"});
  // Both ends lie in the one vault named. "from" and "to" are both strings, so swapping them here
  // would still compile and rename the wrong way round.
  table.add_sync("fs_rename", fs_rename, registry, recent, Text{"vault"}, Text{"from"}, Text{"to"});
  table.add_sync("fs_remove", fs_remove, registry, recent, Text{"vault"}, Text{"path"});
  table.add_sync("fs_delete_permanently", fs_delete_permanently, registry, recent, Text{"vault"},
                 Text{"path"});
  table.add_sync("fs_reveal", fs_reveal, AppHandle{}, registry, Text{"vault"}, Text{"path"});
  table.add_sync("fs_open_attachment", fs_open_attachment, AppHandle{}, registry, Text{"vault"},
                 Text{"path"});
  table.add_sync("fs_asset_url", fs_asset_url, AppHandle{}, registry, Text{"vault"}, Text{"path"});
}

}  // namespace tarnwick::fs
