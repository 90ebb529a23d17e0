// The note-merge commands and their binding into the command table.
#include "tarnwick/sync/merge/commands.h"

#include "tarnwick/command/table.h"
#include "tarnwick/sync/merge/merge.h"

namespace tarnwick::sync::merge {
namespace {

std::string sync_merge_engine() {
  return kMergeEngine;
}

// The inputs are taken by value and released when the merge returns.
std::expected<MergeResult, SyncError> sync_merge(MergeInput local, MergeInput remote) {
  return merge(local, remote);
}

}  // namespace

void register_sync_merge_commands(command::CommandTable& table) {
  using command::Arg;
  table.add_sync("sync_merge_engine", &sync_merge_engine);
  table.add_sync("sync_merge", &sync_merge, Arg<MergeInput>{"local"}, Arg<MergeInput>{"remote"});
}

}  // namespace tarnwick::sync::merge
