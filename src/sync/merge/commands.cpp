// The note-merge commands and their binding into the command table.
#include "tarnwick/sync/merge/commands.h"

#include "tarnwick/command/table.h"

namespace tarnwick::sync::merge {
namespace {

std::string sync_merge_engine() {
  return kMergeEngine;
}

}  // namespace

void register_sync_merge_commands(command::CommandTable& table) {
  table.add_sync("sync_merge_engine", &sync_merge_engine);
}

}  // namespace tarnwick::sync::merge
