// Start-up of the application: builds the window shell with its plugins and
// handlers, has the application context built on its own thread, runs the
// event loop and, at the first Ready event, the setup step. Fatal problems
// end the process with status 101 after one line on standard error.
#pragma once

#include "tarnwick/assets/frontend_assets.h"

namespace tarnwick::shell {

// The exit status of every fatal start-up error.
inline constexpr int kFatalStatus = 101;

// Does not return.
[[noreturn]] void run(assets::FrontendAssets assets, int argc, char** argv);

}  // namespace tarnwick::shell
