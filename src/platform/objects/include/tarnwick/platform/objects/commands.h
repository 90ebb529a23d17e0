// The object commands of pages, bound in the command table: the plugins
// "image", "resources", "menu" and "tray". Each takes the ShellObjects as
// managed state; those that make objects also take the calling window, whose
// page then holds them.
#pragma once

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::platform::objects {

void register_object_commands(command::CommandTable& table);

}  // namespace tarnwick::platform::objects
