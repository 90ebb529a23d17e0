// The state-store commands and their binding in the command table.
#include "tarnwick/sync/state/commands.h"

#include <chrono>

#include "tarnwick/command/table.h"
#include "tarnwick/sync/state/state_store.h"

namespace tarnwick::sync::state_store {

// Binds each command name to a store function, followed by one descriptor per parameter: an Arg
// with the argument's name, or a State for the managed root. The descriptors stand in the order of
// the function's own parameters, so a change to a signature must be matched here. Id and Text are
// the same type, Arg<std::string>, and differ only for the reader; the compiler would not notice
// an id and a text that changed places.
void register_sync_state_commands(command::CommandTable& table) {
  using command::Arg;
  using command::State;
  using Id = Arg<std::string>;
  using Text = Arg<std::string>;
  using Root = State<SyncStateRoot>;

  table.add_sync("sync_state_load", &sync_state_load, Id{"vaultId"}, Root{"root"});
  table.add_sync("sync_state_save", &sync_state_save, Id{"vaultId"}, Text{"state"}, Root{"root"});
  table.add_sync("sync_state_forget", &sync_state_forget, Id{"vaultId"}, Root{"root"});
  table.add_sync("sync_pending_list", &sync_pending_list, Id{"vaultId"}, Root{"root"});
  table.add_sync("sync_pending_save", &sync_pending_save, Id{"vaultId"}, Id{"documentId"},
                 Text{"change"}, Root{"root"});
  table.add_sync("sync_pending_remove", &sync_pending_remove, Id{"vaultId"}, Id{"documentId"},
                 Root{"root"});
  table.add_sync("sync_prepared_load", &sync_prepared_load, Id{"vaultId"}, Id{"mutationId"},
                 Root{"root"});
  table.add_sync("sync_prepared_save", &sync_prepared_save, Id{"vaultId"}, Id{"mutationId"},
                 Text{"prepared"}, Root{"root"});
  table.add_sync("sync_prepared_remove", &sync_prepared_remove, Id{"vaultId"}, Id{"mutationId"},
                 Root{"root"});
  table.add_sync("sync_snapshot_list", &sync_snapshot_list, Id{"vaultId"}, Id{"documentId"},
                 Root{"root"});
  table.add_sync("sync_snapshot_read", &sync_snapshot_read, Id{"vaultId"}, Id{"documentId"},
                 Arg<std::uint64_t>{"recordedAt"}, Root{"root"});
  // The save function takes a clock as its last parameter, which no descriptor supplies, so the
  // lambda passes the system clock itself and exposes only the other four parameters.
  table.add_sync(
      "sync_snapshot_save",
      [](const std::string& vault_id, const std::string& document_id, const std::string& body,
         const SyncStateRoot& root) {
        return sync_snapshot_save(vault_id, document_id, body, root,
                                  [] { return std::chrono::system_clock::now(); });
      },
      Id{"vaultId"}, Id{"documentId"}, Text{"body"}, Root{"root"});
}

}  // namespace tarnwick::sync::state_store
