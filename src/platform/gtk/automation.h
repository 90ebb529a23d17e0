// Remote control of the windows by a WebDriver (WebKitWebDriver), only in a
// run started with "--automation": the web context accepts an automation
// session, every web view is created under its control, and the session's
// request for a browsing context is answered with the window "main".
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::platform::gtk {

inline constexpr const char* kAutomationFlag = "--automation";

// The program's arguments without "--automation", and whether it was given.
struct ShellArguments {
  bool automation = false;
  std::vector<char*> rest;  // argv without the flag, ending with nullptr
};
ShellArguments split_shell_arguments(int argc, char** argv);

// Allows automation on `context` and answers each session: the browser's name
// and version, and `main_view()` (null while "main" does not exist) as the
// page the session drives.
void allow_automation(WebKitWebContext* context, const std::string& name,
                      const std::string& version, std::function<WebKitWebView*()> main_view);

}  // namespace tarnwick::platform::gtk
