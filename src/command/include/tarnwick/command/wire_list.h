// The command list as data: the complete wire protocol between the front end
// and the native layer, generated from command_list.md (where a new command
// gets its row). Every command bound into the command table is checked
// against its row here.
#pragma once

#include <span>
#include <string_view>

namespace tarnwick::command {

enum class Class { sync, async };

// One JSON argument: its camelCase key, its JSON form ("string", "boolean",
// "integer 0-255", "unsigned integer", "array of strings", "array of bytes",
// a record name such as "ParsedQuery", or "array of MenuSection"), and whether
// it may be absent or null.
struct WireArg {
  std::string_view key;
  std::string_view form;
  bool optional;
};

struct WireCommand {
  std::string_view name;
  int subsystem;
  Class cls;
  std::span<const WireArg> args;
  // Managed state objects by type name, and the handles "app",
  // "calling window" and "calling web view window".
  std::span<const std::string_view> states;
  // Success form: "null", "string", "boolean", "unsigned integer",
  // "array of strings", "array of bytes", a record name, "X or null",
  // "array of X".
  std::string_view result;
  // "none", "message", or the error record's name ("FsError", "GitError", …).
  std::string_view error;
};

// The application's commands.
std::span<const WireCommand> wire_list();
// The window shell's plugin commands ("plugin:{plugin}|{command}").
std::span<const WireCommand> plugin_wire_list();

// The row for `name` in either list, or nullptr.
const WireCommand* find_wire_command(std::string_view name);

}  // namespace tarnwick::command
