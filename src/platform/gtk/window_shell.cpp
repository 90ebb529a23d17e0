// Entry of the window shell.
#include "tarnwick/platform/gtk/window_shell.h"

#include "gtk_shell.h"

namespace tarnwick::platform::gtk {

// The shell takes over the context, handlers and directories and lives only for this call, so
// references to it must not be used after the return.
std::expected<ShellResult, ShellError> run_window_shell(ShellContext context,
                                                        ShellHandlers handlers, AppDirs dirs,
                                                        int argc, char** argv) {
  GtkShell shell(std::move(context), std::move(handlers), std::move(dirs));
  return shell.run(argc, argv);
}

}  // namespace tarnwick::platform::gtk
