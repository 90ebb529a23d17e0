// What start-up puts in place before the first command: the managed state
// objects, in their order, and every subsystem's commands in the table. The
// window shell and the headless shell both use these.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "tarnwick/command/managed_state.h"
#include "tarnwick/json/json.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::command {
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::shell {

// Registers the managed state objects. An error is fatal to start-up; its text
// is what the user sees.
std::expected<void, std::string> register_managed_state(platform::App& app,
                                                        command::ManagedState& states);

// Adds the updater plugin when the plugin settings have the key "updater",
// built from that entry for the running `version`. An error (malformed
// settings) is fatal to start-up.
std::expected<void, std::string> add_updater_plugin(
    command::ManagedState& states, const std::map<std::string, json::Json>& plugin_settings,
    std::string_view version);

// Binds every command of every subsystem.
void register_commands(command::CommandTable& table);

// The updater plugin's commands ("plugin:updater|…"), bound only when
// add_updater_plugin added the plugin; otherwise the page is told they are
// not found.
void register_updater_plugin_commands(command::CommandTable& table);

// The shell's own commands that need no window.
void register_shell_commands(command::CommandTable& table);

}  // namespace tarnwick::shell
