// The note-merge commands: sync_merge and sync_merge_engine, both
// synchronous.
#pragma once

#include <string>

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::sync::merge {

// The name of the merge-state format, so a front end can tell whether the
// states it keeps fit this engine.
inline constexpr const char* kMergeEngine = "dorv-1";

void register_sync_merge_commands(command::CommandTable& table);

}  // namespace tarnwick::sync::merge
