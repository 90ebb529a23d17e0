// The start of a window-shell test rig: the shell with this executable's
// embedded test page, the commands the rig adds, and "e2e_report", which
// writes a page's line to standard error after "REPORT ".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "tarnwick/command/json_args.h"
#include "tarnwick/config/app_configuration.h"
#include "tarnwick/config/command_authority.h"
#include "tarnwick/platform/app_dirs.h"
#include "tarnwick/platform/gtk/window_shell.h"

namespace tarnwick::e2e {

struct RigOptions {
  bool developer_tools = false;
};

inline void add_report_command(command::CommandTable& table) {
  table.add_sync(
      "e2e_report",
      [](const std::string& line) {
        std::fprintf(stderr, "REPORT %s\n", line.c_str());
        std::fflush(stderr);
      },
      command::Arg<std::string>{"line"});
}

// Runs the shell until it quits; the process's exit status.
inline int run_rig(int argc, char** argv, std::function<void(command::CommandTable&)> commands,
                   RigOptions options = {}) {
  platform::gtk::ShellContext context{&config::app_configuration(), &config::package_details(),
                                      config::CommandAuthority{}, assets::embedded_frontend()};
  context.developer_tools = options.developer_tools;
  platform::gtk::ShellHandlers handlers;
  handlers.commands = [commands = std::move(commands)](command::CommandTable& table) {
    add_report_command(table);
    commands(table);
  };
  auto result = platform::gtk::run_window_shell(std::move(context), std::move(handlers),
                                                platform::app_dirs_from_environment(), argc, argv);
  return result ? result->status : 101;
}

}  // namespace tarnwick::e2e
